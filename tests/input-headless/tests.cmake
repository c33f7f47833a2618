# Typing through the headless compositor: the test process is the client, with the software
# device, the window and the frame steps of the program.
add_executable(tessary-tests-input-headless ${CMAKE_CURRENT_LIST_DIR}/typing_test.cpp)
target_link_libraries(tessary-tests-input-headless PRIVATE tessary-test-headless GTest::gtest GTest::gtest_main)
add_dependencies(tessary-tests-input-headless tessary-headless)
gtest_discover_tests(tessary-tests-input-headless DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
