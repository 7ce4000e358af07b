# Installs the build below PREFIX, runs the installed KLClient there and
# fails unless it starts and answers --help, and unless it finds its wizard's
# library (which, with no display, says so and ends with 2); the prefix goes
# afterwards.
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-moved)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE install_errors)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${install_errors}")
endif()
# Moved away from where it was installed, the prefix still holds together.
file(RENAME ${PREFIX} ${PREFIX}-moved)
execute_process(COMMAND ${PREFIX}-moved/bin/KLClient --help
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE complaint)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                        ${PREFIX}-moved/bin/KLClient
                RESULT_VARIABLE wizard_status ERROR_VARIABLE wizard_said)
file(REMOVE_RECURSE ${PREFIX}-moved)
if(NOT status EQUAL 0 OR NOT said MATCHES "Usage: KLClient")
  message(FATAL_ERROR "the installed KLClient did not start (${status}): ${complaint}")
endif()
if(NOT wizard_status EQUAL 2 OR NOT wizard_said MATCHES "no display is set")
  message(FATAL_ERROR "the installed KLClient did not load its wizard (${wizard_status}): ${wizard_said}")
endif()
