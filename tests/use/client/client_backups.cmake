# Backups of sparse product files, on a small file system where one can be
# mounted.
kl_add_test(NAME test_use_client_backups
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_backups_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 300)
target_include_directories(test_use_client_backups PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_backups KLClient)
