# Rows that change height, font size or FixedSize while the list is scrolled,
# compared pixel for pixel with a fresh control: the control made by ProgID
# in a host window on a private X display, every call through IDispatch.
kl_add_x_test(NAME test_use_control_row_height
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_row_height_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_include_directories(test_use_control_row_height PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_use_control_row_height PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_row_height vinca5)
