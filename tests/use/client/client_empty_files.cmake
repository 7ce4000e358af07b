# The client program with update files of no bytes: plain and archived, from a
# vendor's own catalogue and from the designer's Prepare, and downloads that do
# not match the size their entry gives.
kl_add_test(NAME test_use_client_empty_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_empty_files_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine kl_designer_test_support
  TIMEOUT 300)
target_include_directories(test_use_client_empty_files PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_empty_files KLClient)
