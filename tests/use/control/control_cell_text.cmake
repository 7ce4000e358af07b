# A grid cell's definition tells the text the cell shows: the control made
# by its ProgID in a host widget, values and formats put through IDispatch,
# checked against the printed page (PDF read back) and the painted cell.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport Widgets)
kl_add_test(NAME test_use_control_cell_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_cell_text_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/gui/printer_object.cpp $<TARGET_OBJECTS:kl_gui_test_main>
  LIBS kl_qtplatform kl_gui_test_main Qt6::PrintSupport ${CMAKE_DL_LIBS})
target_include_directories(test_use_control_cell_text PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_use_control_cell_text PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_cell_text vinca5)
