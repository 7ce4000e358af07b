# An open in-place edit of the registered control and what a container
# changes under it, in a real X window with real keys.
kl_add_x_test(NAME test_use_control_edit_layout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_edit_layout_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_compile_definitions(test_use_control_edit_layout PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_edit_layout vinca5)
