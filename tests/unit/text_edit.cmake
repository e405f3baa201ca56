qtools_unit_test(text_edit SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_edit_test.cpp LIBS qlib_text)
