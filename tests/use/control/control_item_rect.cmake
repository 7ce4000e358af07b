# Item rectangles of an open tree far longer than the window, on and off the
# page, and a printout paginated by them: the control made by ProgID in a
# host window on a private X display, every call through IDispatch; the
# model is never linked here.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport Widgets)
kl_add_x_test(NAME test_use_control_item_rect
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_item_rect_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/gui/printer_object.cpp
  LIBS kl_qtplatform Qt6::PrintSupport ${CMAKE_DL_LIBS})
target_include_directories(test_use_control_item_rect PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_use_control_item_rect PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_item_rect vinca5)
