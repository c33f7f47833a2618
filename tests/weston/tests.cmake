# The software device on weston under Xvfb (a compositor we did not write).
add_test(NAME weston.software_device_presents
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/weston-check.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(weston.software_device_presents PROPERTIES TIMEOUT 120)
