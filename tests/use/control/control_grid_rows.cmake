# A tree grid's rows as a person sees them on a private X display: the focus
# mark of the current row and the columns that rows of tabbed text add. The
# control is made by ProgID in a host window; rows are made current by a
# real click.
kl_add_x_test(NAME test_use_control_grid_rows
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_grid_rows_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_include_directories(test_use_control_grid_rows PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_use_control_grid_rows PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_grid_rows vinca5)
