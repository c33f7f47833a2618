# The form client's text fields end to end on the headless compositor: focus by press and Tab,
# typing and editing keys from the compositor's keyboard, the printed text of every change.
add_executable(tessary-tests-e2e-text-field ${CMAKE_CURRENT_LIST_DIR}/text_field_test.cpp)
target_link_libraries(tessary-tests-e2e-text-field PRIVATE tessary-test-headless tessary GTest::gtest GTest::gtest_main)
target_compile_definitions(tessary-tests-e2e-text-field PRIVATE TESSARY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(tessary-tests-e2e-text-field tessary-headless tessary-text-field-client)
gtest_discover_tests(tessary-tests-e2e-text-field DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 200)
