# The tree column of a grid in a real X window: its cell, its link followed
# on a real double click (an item grid's too), and what WebNavigate,
# WebGoBack and WebGoForward answer for the container's link opener.
kl_add_x_test(NAME test_use_control_tree_column
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_tree_column_use_test.cpp
  LIBS kl_qtplatform ${CMAKE_DL_LIBS})
target_compile_definitions(test_use_control_tree_column PRIVATE KL_VINCA5_PATH="$<TARGET_FILE:vinca5>")
add_dependencies(test_use_control_tree_column vinca5)
