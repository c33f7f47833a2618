# Budgets: a steady frame allocates nothing on the heap and the node record does not grow
# unnoticed. The heap counter replaces the process's allocator entry points, so these tests are
# a program of their own.
file(GLOB PERF_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(tessary-tests-perf ${PERF_TEST_SOURCES})
target_link_libraries(tessary-tests-perf PRIVATE tessary demo-components GTest::gtest GTest::gtest_main)
target_include_directories(tessary-tests-perf PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(tessary-tests-perf DISCOVERY_TIMEOUT 60)
