# The demo program on weston under Xvfb with real X input (a compositor we did not write).
add_test(NAME weston.demo_tour
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/weston-tour.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(weston.demo_tour PROPERTIES TIMEOUT 180)
