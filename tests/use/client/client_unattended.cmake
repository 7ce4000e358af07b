# What an unattended run of the client program and the batch at the next
# start load: never the window system, while the wizard loads it.
kl_add_test(NAME test_use_client_unattended
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_unattended_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine)
target_include_directories(test_use_client_unattended PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_unattended KLClient klrunonce)
