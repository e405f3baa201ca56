qtools_unit_test(bios_unit
  SOURCES unit/bios_ticks_test.cpp unit/bios_keys_test.cpp
  LIBS qlib_bios qlib_conout machine_timer machine_keyboard
)
