# The list members that write files, under each index method: libvinca5.so
# registered in the test's machine root, made by its ProgID in a host
# widget, every call through IDispatch.
kl_add_test(NAME test_use_control_list_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_list_files_use_test.cpp $<TARGET_OBJECTS:kl_gui_test_main>
  LIBS kl_qtplatform kl_gui_test_main ${CMAKE_DL_LIBS})
target_compile_definitions(test_use_control_list_files PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_list_files vinca5)
