# The client program installing a file the designer cut into thousands of
# pieces, from nginx on loopback, under tight limits of open files.
kl_add_test(NAME test_use_client_pieces
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_pieces_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 900)
target_include_directories(test_use_client_pieces PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine
  ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(test_use_client_pieces KLClient)
