# One test source against both builds of date entry.
foreach(latest 89 99)
  qtools_unit_test(date_entry${latest} SOURCES ${CMAKE_CURRENT_LIST_DIR}/date_entry_test.cpp
    LIBS qlib_dateentry${latest})
  target_compile_definitions(date_entry${latest} PRIVATE LATEST_YEAR=${latest})
endforeach()
