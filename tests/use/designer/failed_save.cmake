# Saves that cannot be written: KLDesigner as a child process on the private
# X display, driven by real keys, saving into a read-only folder and onto a
# full disk.
find_package(Qt6 REQUIRED COMPONENTS Test)
kl_add_x_test(NAME test_designer_failed_save_use
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/failed_save_use_test.cpp
  LIBS kl_designer_ui Qt6::Test)
target_compile_definitions(test_designer_failed_save_use PRIVATE
  KL_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots/use" KLD_VINCA5_PATH="$<TARGET_FILE:vinca5>"
  KLD_PROGRAM_PATH="$<TARGET_FILE:KLDesigner>" KLD_SAMPLE="${PROJECT_SOURCE_DIR}/samples/designer/sample.KLD")
add_dependencies(test_designer_failed_save_use vinca5 KLDesigner)
