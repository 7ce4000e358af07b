# The client program against servers behind a relay that goes silent: the
# transfer time-out, row by row (each row its own CTest entry).
kl_add_test(NAME test_use_client_stall
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_stall_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 120)
target_include_directories(test_use_client_stall PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_stall KLClient)
