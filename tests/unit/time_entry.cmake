qtools_unit_test(time_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_entry_test.cpp LIBS qlib_timefmt)
