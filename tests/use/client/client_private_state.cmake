# What the client keeps for itself beside a second account: its store, its
# batch and its registry store, made closed and never taken from another.
kl_add_test(NAME test_use_client_private_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_private_state_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 300)
target_include_directories(test_use_client_private_state PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_private_state KLClient klrunonce)
