# Links and files another account plants in the product or a shared backup
# folder between the client's checks and its writes.
kl_add_test(NAME test_use_client_links
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_links_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 300)
target_include_directories(test_use_client_links PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_links KLClient klrunonce)
