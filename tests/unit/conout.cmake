qtools_unit_test(conout_test SOURCES unit/conout_test.cpp LIBS qlib_conout)
