qtools_unit_test(fat_volume_test SOURCES unit/fat_volume_test.cpp LIBS qlib_dos qlib_conout)
qtools_unit_test(dos_image_test SOURCES unit/dos_image_test.cpp LIBS qlib_dos qlib_conout)
