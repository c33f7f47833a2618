# Compiles the font's bytes into the program: the program reads no file for text.
# A parent project may point TESSARY_FONT_FILE at its own copy of the font.
set(TESSARY_FONT_FILE ${PROJECT_SOURCE_DIR}/.cache/fonts/InterVariable.ttf CACHE FILEPATH "The font compiled into the library")
if(NOT EXISTS ${TESSARY_FONT_FILE})
  message(FATAL_ERROR "${TESSARY_FONT_FILE} is missing: run scripts/setup (or scripts/fetch-font) first, or set TESSARY_FONT_FILE to the font")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/font_data.S.in ${PROJECT_BINARY_DIR}/generated/font_data.S @ONLY)
set_property(SOURCE ${PROJECT_BINARY_DIR}/generated/font_data.S APPEND PROPERTY OBJECT_DEPENDS ${TESSARY_FONT_FILE})
set(TESSARY_FONT_OBJECT ${PROJECT_BINARY_DIR}/generated/font_data.S)
