# Copy and paste between the text field and wl-clipboard's wl-copy and wl-paste, on weston
# under Xvfb with X keyboard input.
add_test(NAME weston.clipboard
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/clipboard.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(weston.clipboard PROPERTIES TIMEOUT 180)
