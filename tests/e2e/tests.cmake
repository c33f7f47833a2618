# The demo program end to end on the headless compositor with the software device. The test
# process also draws reference text with the library to compare the screenshots' text with.
add_executable(tessary-tests-e2e ${CMAKE_CURRENT_LIST_DIR}/tour_test.cpp ${CMAKE_CURRENT_LIST_DIR}/page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decorations_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cursor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activation_test.cpp ${CMAKE_CURRENT_LIST_DIR}/damage_test.cpp)
target_link_libraries(tessary-tests-e2e PRIVATE tessary-test-headless tessary GTest::gtest GTest::gtest_main)
target_include_directories(tessary-tests-e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(tessary-tests-e2e PRIVATE TESSARY_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                                   TESSARY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(tessary-tests-e2e tessary-headless components example-scroll)
gtest_discover_tests(tessary-tests-e2e DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 400)
