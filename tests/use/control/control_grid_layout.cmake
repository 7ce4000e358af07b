# A tree grid's layout in a real X window: a grid loaded from a data file, a
# column moved, cell rectangles between expanded rows, values repainted as
# they are written, a press on the row that was current.
kl_add_x_test(NAME test_use_control_grid_layout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_grid_layout_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_compile_definitions(test_use_control_grid_layout PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_grid_layout vinca5)
