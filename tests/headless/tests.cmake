# The headless compositor's own tests, and the helper that runs clients on it. The helper is a
# library of its own so that the end-to-end tests link it too (tessary-test-headless).
add_library(tessary-test-headless STATIC ${CMAKE_CURRENT_LIST_DIR}/../support/headless.cpp)
target_include_directories(tessary-test-headless PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tessary-test-headless PUBLIC tessary PkgConfig::PNG)

add_executable(tessary-tests-headless ${CMAKE_CURRENT_LIST_DIR}/compositor_test.cpp)
target_link_libraries(tessary-tests-headless PRIVATE tessary-test-headless GTest::gtest GTest::gtest_main)
# The tests start build/bin/tessary-headless, which must be there and current.
add_dependencies(tessary-tests-headless tessary-headless)
gtest_discover_tests(tessary-tests-headless DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
