# Two libFuzzer targets, in the sanitizer configuration only: the Wayland receive path, and the
# layout and text passes. libFuzzer needs
# clang while the project builds with the default compiler, so the fuzzer is a small clang build
# of its own: one command compiles the code it reaches (the base library, the wire codec, the
# transport and the connection) with -fsanitize=fuzzer,address,undefined; the layout fuzzer
# takes the whole library, font included. The tests run each for a bounded time; scripts/fuzz
# runs them for as long as asked.
if(NOT TESSARY_SANITIZE)
  return()
endif()
find_program(TESSARY_CLANGXX NAMES clang++ clang++-14)
if(NOT TESSARY_CLANGXX)
  message(WARNING "clang++ not found: the Wayland fuzzer is not built")
  return()
endif()

file(GLOB WAYLAND_FUZZER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tessary/base/*.cpp)
list(APPEND WAYLAND_FUZZER_SOURCES
  ${CMAKE_SOURCE_DIR}/tessary/wayland/wire.cpp
  ${CMAKE_SOURCE_DIR}/tessary/wayland/transport.cpp
  ${CMAKE_SOURCE_DIR}/tessary/wayland/connection.cpp
  ${CMAKE_BINARY_DIR}/generated/tessary/wayland/bindings-linux/protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wayland_fuzzer.cpp)
file(GLOB WAYLAND_FUZZER_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tessary/base/*.h
  ${CMAKE_SOURCE_DIR}/tessary/wayland/*.h)
set(WAYLAND_FUZZER ${CMAKE_BINARY_DIR}/bin/wayland-fuzzer)

add_custom_command(
  OUTPUT ${WAYLAND_FUZZER}
  COMMAND ${TESSARY_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra -fno-exceptions -fno-rtti
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
          -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}/generated ${XKBCOMMON_CFLAGS}
          ${WAYLAND_FUZZER_SOURCES} ${XKBCOMMON_LDFLAGS} -o ${WAYLAND_FUZZER}
  DEPENDS ${WAYLAND_FUZZER_SOURCES} ${WAYLAND_FUZZER_HEADERS}
          ${CMAKE_BINARY_DIR}/generated/tessary/wayland/bindings-linux/protocol.h
  COMMENT "Building the Wayland fuzzer with clang"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(wayland-fuzzer ALL DEPENDS ${WAYLAND_FUZZER})
add_dependencies(wayland-fuzzer tessary)

set(WAYLAND_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/fuzz/wayland-corpus)
file(MAKE_DIRECTORY ${WAYLAND_FUZZ_CORPUS} ${CMAKE_BINARY_DIR}/fuzz/artifacts)
add_test(NAME wayland_fuzz
  COMMAND ${WAYLAND_FUZZER} -max_total_time=45 -timeout=10 -max_len=8192 -rss_limit_mb=2048
          -print_final_stats=1 -dict=${CMAKE_CURRENT_LIST_DIR}/wayland.dict
          -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/artifacts/ ${WAYLAND_FUZZ_CORPUS})
set_tests_properties(wayland_fuzz PROPERTIES TIMEOUT 60)

# The layout and text passes: the whole library (shaping needs the font, the tree needs the
# window records), compiled by clang in one command, and the font assembled beside it.
file(GLOB LAYOUT_FUZZER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tessary/*/*.cpp)
list(APPEND LAYOUT_FUZZER_SOURCES
  ${CMAKE_BINARY_DIR}/generated/tessary/wayland/bindings-linux/protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_fuzzer.cpp)
file(GLOB LAYOUT_FUZZER_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tessary/*/*.h)
set(LAYOUT_FUZZER ${CMAKE_BINARY_DIR}/bin/layout-fuzzer)
set(LAYOUT_FUZZER_FONT ${CMAKE_BINARY_DIR}/fuzz/font_data.o)
set(LAYOUT_FUZZER_PACKAGES FREETYPE HARFBUZZ XKBCOMMON EGL GBM)
set(LAYOUT_FUZZER_CFLAGS)
set(LAYOUT_FUZZER_LDFLAGS)
foreach(package ${LAYOUT_FUZZER_PACKAGES})
  list(APPEND LAYOUT_FUZZER_CFLAGS ${${package}_CFLAGS})
  list(APPEND LAYOUT_FUZZER_LDFLAGS ${${package}_LDFLAGS})
endforeach()

add_custom_command(
  OUTPUT ${LAYOUT_FUZZER}
  COMMAND ${TESSARY_CLANGXX} -c -x assembler-with-cpp ${TESSARY_FONT_OBJECT} -o ${LAYOUT_FUZZER_FONT}
  COMMAND ${TESSARY_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra -Wno-missing-field-initializers -fno-exceptions -fno-rtti
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
          -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}/generated ${LAYOUT_FUZZER_CFLAGS}
          ${LAYOUT_FUZZER_SOURCES} ${LAYOUT_FUZZER_FONT} ${LAYOUT_FUZZER_LDFLAGS} -o ${LAYOUT_FUZZER}
  DEPENDS ${LAYOUT_FUZZER_SOURCES} ${LAYOUT_FUZZER_HEADERS} ${TESSARY_FONT_OBJECT} ${TESSARY_FONT_FILE}
          ${CMAKE_BINARY_DIR}/generated/tessary/wayland/bindings-linux/protocol.h
  COMMENT "Building the layout fuzzer with clang"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(layout-fuzzer ALL DEPENDS ${LAYOUT_FUZZER})
add_dependencies(layout-fuzzer tessary)

set(LAYOUT_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/fuzz/layout-corpus)
file(MAKE_DIRECTORY ${LAYOUT_FUZZ_CORPUS})
add_test(NAME layout_fuzz
  COMMAND ${LAYOUT_FUZZER} -max_total_time=30 -timeout=10 -max_len=4096 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/artifacts/layout- ${LAYOUT_FUZZ_CORPUS})
set_tests_properties(layout_fuzz PROPERTIES TIMEOUT 60)
