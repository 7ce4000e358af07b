# The persisted properties from outside: the registered control made by its
# ProgID in host widgets, saved into a property bag, a stream and its data
# file and loaded into another; the model is never linked here.
kl_add_test(NAME test_use_control_persist
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_persist_use_test.cpp $<TARGET_OBJECTS:kl_gui_test_main>
  LIBS kl_qtplatform kl_gui_test_main ${CMAKE_DL_LIBS})
target_compile_definitions(test_use_control_persist PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_persist vinca5)
