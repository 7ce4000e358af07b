# Shift and the arrow keys in extended selection: the control made by ProgID
# in a host window on a private X display, real key and pointer events, the
# selection read back through IDispatch.
kl_add_x_test(NAME test_use_control_key_range
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_key_range_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_include_directories(test_use_control_key_range PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_use_control_key_range PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_key_range vinca5)
