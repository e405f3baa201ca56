qtools_unit_test(date_count SOURCES ${CMAKE_CURRENT_LIST_DIR}/date_count_test.cpp LIBS qlib_dateentry)
