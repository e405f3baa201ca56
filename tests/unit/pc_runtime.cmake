# The DOS runtime's heap and 64-bit division, built for the host.
add_executable(pc_runtime_test unit/pc_runtime_test.cpp
  ${PROJECT_SOURCE_DIR}/pc/libc/heap.cpp
  ${PROJECT_SOURCE_DIR}/pc/libc/divide.cpp)
target_include_directories(pc_runtime_test PRIVATE ${PROJECT_SOURCE_DIR}/pc/libc)
target_link_libraries(pc_runtime_test PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(pc_runtime_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(pc_runtime_test DISCOVERY_TIMEOUT 30)
