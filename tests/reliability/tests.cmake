# Reliability: the demo under compositor faults and hostile input, end to end on the headless
# compositor, and the frame monitor across a long pause. The 60-second soak (scripts/soak) runs
# in the optimised build only; the sanitizer build runs everything else.
file(GLOB RELIABILITY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(tessary-tests-reliability ${RELIABILITY_SOURCES})
target_link_libraries(tessary-tests-reliability PRIVATE tessary-test-headless demo-components GTest::gtest GTest::gtest_main)
target_include_directories(tessary-tests-reliability PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
add_dependencies(tessary-tests-reliability tessary-headless components)
gtest_discover_tests(tessary-tests-reliability DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

if(NOT TESSARY_SANITIZE)
  add_test(NAME soak_60s COMMAND ${CMAKE_SOURCE_DIR}/scripts/soak 1 ${CMAKE_BINARY_DIR})
  set_tests_properties(soak_60s PROPERTIES TIMEOUT 240)
endif()
