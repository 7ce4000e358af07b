# The client program's updates cut off by a power cut: its files and store on
# a loop-mounted ext4 image whose write-back is held off, the image copied at
# the cut and started from again. Alone, since it changes the kernel's
# write-back settings of the whole machine while it runs.
kl_add_test(NAME test_use_client_power_cut
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_power_cut_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 600
  SERIAL)
target_include_directories(test_use_client_power_cut PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_power_cut KLClient klrunonce klregsvr kl_test_selfreg_declares)
target_compile_definitions(test_use_client_power_cut PRIVATE
  KL_REGSVR="$<TARGET_FILE:klregsvr>"
  KL_SELFREG_DECLARES="$<TARGET_FILE:kl_test_selfreg_declares>")
