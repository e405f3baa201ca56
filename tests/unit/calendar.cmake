qtools_unit_test(calendar SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_test.cpp LIBS qlib_calendar)
