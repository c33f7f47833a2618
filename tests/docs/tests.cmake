# The API reference builds from the public headers without a doxygen warning.
add_test(NAME api_reference_without_warnings COMMAND ${PROJECT_SOURCE_DIR}/scripts/docs)
