# Print Action List of KLDesigner as a child process on the private X display,
# through a CUPS scheduler of the test's own on loopback whose printer keeps
# each job: the job's name and pages, and the prints that cannot go out.
find_package(Qt6 REQUIRED COMPONENTS Test)
kl_add_x_test(NAME test_designer_print_use
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/designer_print_use_test.cpp
  LIBS kl_designer_ui Qt6::Test)
target_compile_definitions(test_designer_print_use PRIVATE
  KL_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots/use" KLD_VINCA5_PATH="$<TARGET_FILE:vinca5>"
  KLD_PROGRAM_PATH="$<TARGET_FILE:KLDesigner>" KLD_SAMPLE="${PROJECT_SOURCE_DIR}/samples/designer/sample.KLD")
add_dependencies(test_designer_print_use vinca5 KLDesigner)
