# The demo on the desktops people use, each a compositor we did not write: sway (wlroots),
# mutter (GNOME), KWin (KDE Plasma) and weston. A stage whose compositor is not installed
# reports the reason and is skipped (exit status 77).
foreach(desktop sway mutter kwin weston)
  add_test(NAME desktops.${desktop}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/${desktop}.sh ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(desktops.${desktop} PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endforeach()
