# Prepare against the disk it writes to: a power cut after its closing report
# (a loop-mounted ext4 image whose write-back is held off), a small full
# tmpfs, a killed run's leftovers and a republish watched through inotify.
# Alone, since the power cut changes the kernel's write-back settings of the
# whole machine while it runs.
kl_add_test(NAME test_use_designer_prepare_disk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prepare_disk_use_test.cpp
  LIBS kl_designer_test_support kl_designer_builder kl_platform_fileinfo kl_platform_config
  TIMEOUT 600
  SERIAL)
