# The client program while the vendor republishes the update under it, and
# against product INFs whose checksums do not describe the files served.
kl_add_test(NAME test_use_client_checksum
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_checksum_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 600)
target_include_directories(test_use_client_checksum PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_checksum KLClient)
