# The GPU path on a real render node inside a virtual machine (scripts/gpu-vm). It runs once per
# test run, with the optimised build, and alone: the guest is emulated and needs both cores.
if(NOT TESSARY_SANITIZE)
  add_test(NAME gpu-vm COMMAND ${CMAKE_SOURCE_DIR}/scripts/gpu-vm --bin ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(gpu-vm PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
endif()
