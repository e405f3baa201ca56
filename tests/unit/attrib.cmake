qtools_unit_test(dos_attrib_test SOURCES unit/dos_attrib_test.cpp LIBS qlib_dos qlib_conout)
