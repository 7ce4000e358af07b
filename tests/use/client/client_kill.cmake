# The client program killed right after each step that changes a name on disk
# (rename, link, unlink: through a preloaded library that counts them) and
# started again, offline and then online. Each sweep is registered in slices
# of its own, so that ctest -j spreads them over the cores.
add_library(kl_kill_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/kill_shim.c)
# It is loaded beside the sanitizer runtime, not built against it.
target_compile_options(kl_kill_shim PRIVATE -fno-sanitize=all)
target_link_options(kl_kill_shim PRIVATE -fno-sanitize=all)
target_link_libraries(kl_kill_shim PRIVATE ${CMAKE_DL_LIBS})
kl_add_test(NAME test_use_client_kill
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_kill_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 900)
target_include_directories(test_use_client_kill PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_kill KLClient klrunonce kl_kill_shim)
target_compile_definitions(test_use_client_kill PRIVATE KL_KILL_SHIM="$<TARGET_FILE:kl_kill_shim>")
