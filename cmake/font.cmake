# Compiles the font's bytes into the program: the program reads no file for text.
set(TESSARY_FONT_FILE ${CMAKE_SOURCE_DIR}/.cache/fonts/InterVariable.ttf)
if(NOT EXISTS ${TESSARY_FONT_FILE})
  message(FATAL_ERROR "${TESSARY_FONT_FILE} is missing: run scripts/setup (or scripts/fetch-font) first")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/font_data.S.in ${CMAKE_BINARY_DIR}/generated/font_data.S @ONLY)
set_property(SOURCE ${CMAKE_BINARY_DIR}/generated/font_data.S APPEND PROPERTY OBJECT_DEPENDS ${TESSARY_FONT_FILE})
set(TESSARY_FONT_OBJECT ${CMAKE_BINARY_DIR}/generated/font_data.S)
