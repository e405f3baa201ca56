# The DOS runtime's printf and scanf engines, built for the host and held
# against the host's C library.
add_executable(pc_format_test unit/pc_format_test.cpp
  ${PROJECT_SOURCE_DIR}/pc/libc/format.cpp
  ${PROJECT_SOURCE_DIR}/pc/libc/exact.cpp
  ${PROJECT_SOURCE_DIR}/pc/libc/scan.cpp)
target_include_directories(pc_format_test PRIVATE ${PROJECT_SOURCE_DIR}/pc/libc)
target_link_libraries(pc_format_test PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(pc_format_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(pc_format_test DISCOVERY_TIMEOUT 30)
