# The modes and owners of a product's files across installs, copies at the
# next start and recoveries.
kl_add_test(NAME test_use_client_modes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_modes_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 300)
target_include_directories(test_use_client_modes PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_modes KLClient klrunonce)
