# Many small files with the product on another file system, and with
# backups: install, upgrade, a failed upgrade and a kill, with the flushes
# counted through the kill tests' preloaded library.
kl_add_test(NAME test_use_client_many_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_many_files_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 600)
target_include_directories(test_use_client_many_files PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_many_files KLClient kl_kill_shim)
target_compile_definitions(test_use_client_many_files PRIVATE KL_KILL_SHIM="$<TARGET_FILE:kl_kill_shim>")
