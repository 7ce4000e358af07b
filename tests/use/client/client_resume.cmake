# The client program killed while a piece comes in and started again against
# servers that tell the truth or lie about ranges: a kept piece is continued
# only with its proof.
kl_add_test(NAME test_use_client_resume
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_resume_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 600)
target_include_directories(test_use_client_resume PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_resume KLClient)
