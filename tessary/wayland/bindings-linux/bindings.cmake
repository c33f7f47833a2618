# The Wayland protocol tables and typed records are build outputs: a small host program reads
# protocol.txt and writes protocol.h and protocol.cpp into the build tree, where
# "tessary/wayland/bindings-linux/protocol.h" is found through the generated include directory.
set(WAYLAND_BINDINGS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(WAYLAND_BINDINGS_OUTPUT_DIR ${PROJECT_BINARY_DIR}/generated/tessary/wayland/bindings-linux)
file(MAKE_DIRECTORY ${WAYLAND_BINDINGS_OUTPUT_DIR})

add_executable(wayland-bindings-generator ${WAYLAND_BINDINGS_SOURCE_DIR}/generator.cpp)
set_target_properties(wayland-bindings-generator PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/host)

add_custom_command(
  OUTPUT ${WAYLAND_BINDINGS_OUTPUT_DIR}/protocol.h ${WAYLAND_BINDINGS_OUTPUT_DIR}/protocol.cpp
  COMMAND wayland-bindings-generator ${WAYLAND_BINDINGS_SOURCE_DIR}/protocol.txt ${WAYLAND_BINDINGS_OUTPUT_DIR}
  DEPENDS wayland-bindings-generator ${WAYLAND_BINDINGS_SOURCE_DIR}/protocol.txt
  COMMENT "Generating the Wayland protocol records"
  VERBATIM)

target_sources(tessary PRIVATE ${WAYLAND_BINDINGS_OUTPUT_DIR}/protocol.cpp ${WAYLAND_BINDINGS_OUTPUT_DIR}/protocol.h)
