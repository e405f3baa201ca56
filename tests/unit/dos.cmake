qtools_unit_test(dos_find_test SOURCES unit/dos_find_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(dos_files_test SOURCES unit/dos_files_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(dos_alias_test SOURCES unit/dos_alias_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(drive_kind_test SOURCES unit/drive_kind_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(dos_naming_test SOURCES unit/dos_naming_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(dos_dta_test SOURCES unit/dos_dta_test.cpp LIBS qlib_dos qlib_conout)
# The gate's C++ symbol, void cpu_int(int, CpuRegs *), is wrapped to count DOS calls.
target_link_options(dos_dta_test PRIVATE -Wl,--wrap=_Z7cpu_intiP7CpuRegs)
