qtools_unit_test(smb_url_test SOURCES unit/smb_url_test.cpp LIBS qlib_dos qlib_conout)
