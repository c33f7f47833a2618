# The software device on weston under Xvfb (a compositor we did not write).
add_test(NAME weston.software_device_presents
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/weston-check.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(weston.software_device_presents PROPERTIES TIMEOUT 120)

# The scroll list on weston with wheel input from X (buttons 4 and 5).
add_test(NAME weston.wheel_scrolls_the_list
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/weston-scroll.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(weston.wheel_scrolls_the_list PROPERTIES TIMEOUT 120)
