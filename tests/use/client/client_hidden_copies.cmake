# The client program run as root beside an account that owns a folder in a
# product on another disk: the hidden copies the client makes there.
kl_add_test(NAME test_use_client_hidden_copies
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_hidden_copies_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 600)
target_include_directories(test_use_client_hidden_copies PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_hidden_copies KLClient kl_kill_shim)
target_compile_definitions(test_use_client_hidden_copies PRIVATE KL_KILL_SHIM="$<TARGET_FILE:kl_kill_shim>")
