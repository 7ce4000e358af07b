# Writes made while drawing is off, compared with the same writes with
# drawing on: the control made by ProgID in a host window on a private X
# display, every call through IDispatch; the model is never linked here.
kl_add_x_test(NAME test_use_control_redraw
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_redraw_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_include_directories(test_use_control_redraw PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_use_control_redraw PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_redraw vinca5)
