# The scene test runs tessary-surface-client on the headless compositor.
target_link_libraries(tessary-tests-render PRIVATE tessary-test-headless)
add_dependencies(tessary-tests-render tessary-headless tessary-surface-client)
