# The focus mark of a tree grid's current row on a private X display: the
# control made by ProgID in a host window, the row made current by a click.
kl_add_x_test(NAME test_use_control_grid_focus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_grid_focus_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_include_directories(test_use_control_grid_focus PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_use_control_grid_focus PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_grid_focus vinca5)
