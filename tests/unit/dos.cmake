qtools_unit_test(dos_find_test SOURCES unit/dos_find_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(dos_files_test SOURCES unit/dos_files_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(dos_alias_test SOURCES unit/dos_alias_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(drive_kind_test SOURCES unit/drive_kind_test.cpp LIBS qlib_dos qlib_conout)
