# The client program over HTTPS against nginx with certificates of a
# throw-away authority: the whole road, resuming, proxies, and the refusals.
kl_add_test(NAME test_use_client_tls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_tls_use_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/client/engine/engine_publish.cpp
  LIBS kl_client_engine
  TIMEOUT 600)
target_include_directories(test_use_client_tls PRIVATE ${PROJECT_SOURCE_DIR}/tests/client/engine)
add_dependencies(test_use_client_tls KLClient)
