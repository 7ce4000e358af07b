# A rich tree of values, grids, levels and pictures carried through the
# control's data file and persisted properties: libvinca5.so registered in
# the test's machine root, made by its ProgID, every call through IDispatch.
kl_add_test(NAME test_use_control_values
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_values_use_test.cpp $<TARGET_OBJECTS:kl_gui_test_main>
  LIBS kl_qtplatform kl_gui_test_main ${CMAKE_DL_LIBS})
target_compile_definitions(test_use_control_values PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_values vinca5)
