# The client as `cmake --install` leaves it: installed below a prefix of its
# own, it starts from there, with nothing of the build tree.
add_test(NAME ClientInstall.InstalledProgramStartsFromItsPrefix
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/installed-client
          -P ${PROJECT_SOURCE_DIR}/tests/support/installed_client.cmake)
