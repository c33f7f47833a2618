# The window tests also run tessary-surface-client on the headless compositor.
target_link_libraries(tessary-tests-wayland PRIVATE tessary-test-headless)
add_dependencies(tessary-tests-wayland tessary-headless tessary-surface-client)
