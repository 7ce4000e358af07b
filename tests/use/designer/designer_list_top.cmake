# The designer's action list, scrolled, through a drop made by a real mouse
# drag, a change of its view style and a refresh of its file information,
# on a private X display.
find_package(Qt6 REQUIRED COMPONENTS Test)
kl_add_x_test(NAME test_designer_list_top_use
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/designer_list_top_use_test.cpp
  LIBS kl_designer_ui kl_designer_test_support kl_platform_archive Qt6::Test)
target_include_directories(test_designer_list_top_use PRIVATE ${PROJECT_SOURCE_DIR}/tests/KLDesigner/ui)
target_compile_definitions(test_designer_list_top_use PRIVATE
  KL_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots/use" KL_DESIGNER_VERSION="${PROJECT_VERSION}" KLD_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_designer_list_top_use vinca5)
