# The client program run as root beside a second, unprivileged account: what
# that account leaves in the places it reaches.
kl_add_test(NAME test_use_client_accounts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_accounts_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 300)
target_include_directories(test_use_client_accounts PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_accounts KLClient klrunonce)
