# The client program on file systems that refuse what a local disk takes: a
# FUSE mount (bindfs) that renames with no flags, with and without second
# names (refused by the preloaded library), and memory file systems
# remounted read-only.
kl_add_test(NAME test_use_client_file_systems
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_file_systems_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 300)
target_include_directories(test_use_client_file_systems PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_file_systems KLClient klrunonce kl_kill_shim)
target_compile_definitions(test_use_client_file_systems PRIVATE KL_KILL_SHIM="$<TARGET_FILE:kl_kill_shim>")
