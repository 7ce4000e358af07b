# The client program killed at exact steps of an upgrade and started again,
# and files left for the next start while later releases come.
kl_add_test(NAME test_use_client_recovery
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_recovery_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 900)
target_include_directories(test_use_client_recovery PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_recovery KLClient klrunonce kl_test_selfreg_declares)
target_compile_definitions(test_use_client_recovery PRIVATE
  KL_SELFREG_DECLARES="$<TARGET_FILE:kl_test_selfreg_declares>")
