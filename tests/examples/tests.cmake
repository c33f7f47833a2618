# The examples and the runner end to end on the headless compositor: each example with a
# scripted interaction checked on its screenshots and the compositor's trace, and the runner's
# font option with good and bad files.
add_executable(tessary-run-with-font ${CMAKE_CURRENT_LIST_DIR}/run_with_font.cpp)
target_link_libraries(tessary-run-with-font PRIVATE tessary)

add_executable(tessary-tests-examples ${CMAKE_CURRENT_LIST_DIR}/examples_test.cpp)
target_link_libraries(tessary-tests-examples PRIVATE tessary-test-headless tessary GTest::gtest GTest::gtest_main)
target_include_directories(tessary-tests-examples PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(tessary-tests-examples PRIVATE TESSARY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(tessary-tests-examples tessary-headless tessary-run-with-font
  example-hello example-counter example-form example-styles example-scroll)
gtest_discover_tests(tessary-tests-examples DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
