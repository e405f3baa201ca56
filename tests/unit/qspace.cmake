# The space tool's run over a DOS of the test's own: the tool, the support
# library and the segment table, but none of the machine's devices.
set(qspace_dir ${PROJECT_SOURCE_DIR}/tools/qspace)
add_executable(qspace_run_test ${CMAKE_CURRENT_LIST_DIR}/qspace_run_test.cpp
  ${qspace_dir}/run.cpp ${qspace_dir}/parse.cpp ${qspace_dir}/scale.cpp ${qspace_dir}/help.cpp
  ${PROJECT_SOURCE_DIR}/machine/cpu/memory.cpp)
target_include_directories(qspace_run_test PRIVATE ${PROJECT_SOURCE_DIR}/lib
  ${PROJECT_SOURCE_DIR}/seam ${qspace_dir})
target_link_libraries(qspace_run_test PRIVATE qlib_args qlib_bios qlib_text qlib_conout qlib_dos
  GTest::gtest GTest::gtest_main)
set_target_properties(qspace_run_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(qspace_run_test DISCOVERY_TIMEOUT 30)
