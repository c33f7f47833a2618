# What `cmake --install` puts into the prefix: the library with the font compiled in, the
# public headers under their source paths (include/tessary/...), a CMake package
# (find_package(tessary) gives tessary::tessary) and tessary.pc for pkg-config.
#
# The public headers are what a program built on tessary includes: the runner, the UI core,
# the style model, the base they are written in, the text records the core's nodes hold and
# the input names (keys, mouse buttons). The rest (the Wayland client with its generated
# protocol records, the render devices, layout internals) stays private to the library.
include(CMakePackageConfigHelpers)

set(TESSARY_PUBLIC_HEADERS
  tessary/app/run.h
  tessary/base/allocator.h tessary/base/array.h tessary/base/assert.h tessary/base/base.h
  tessary/base/clock.h tessary/base/flat_pool.h tessary/base/log.h tessary/base/random.h
  tessary/base/string.h tessary/base/types.h
  tessary/core/tessary.h tessary/core/state.h tessary/core/style.h tessary/core/text_field.h
  tessary/text/text.h
  tessary/wayland/window.h tessary/wayland/clipboard.h tessary/wayland/text_input.h tessary/render/render_buffer.h
  tessary/render/damage.h)
foreach(header ${TESSARY_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()

install(TARGETS tessary EXPORT tessary-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(TESSARY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tessary)
install(EXPORT tessary-targets NAMESPACE tessary:: DESTINATION ${TESSARY_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tessary-config.cmake.in
  ${PROJECT_BINARY_DIR}/tessary-config.cmake INSTALL_DESTINATION ${TESSARY_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tessary-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tessary-config.cmake ${PROJECT_BINARY_DIR}/tessary-config-version.cmake
  DESTINATION ${TESSARY_CMAKE_DIR})

file(RELATIVE_PATH TESSARY_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessary.pc.in ${PROJECT_BINARY_DIR}/tessary.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessary.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
