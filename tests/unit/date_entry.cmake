qtools_unit_test(date_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/date_entry_test.cpp LIBS qlib_dateentry)
