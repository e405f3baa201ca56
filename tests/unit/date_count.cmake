qtools_unit_test(date_count SOURCES ${CMAKE_CURRENT_LIST_DIR}/date_count_test.cpp LIBS qlib_dateentry)

# Which counts a directory entry can hold moves with today's date: the same
# tests again with the clock (Debian's faketime) in the first and last weeks
# of 1980 to 2107, and past 2079. A missing faketime fails these, never
# skips them. faketime preloads its library ahead of a sanitizer's runtime,
# which is harmless but refused by default.
foreach(when "1980-01-05 12:00:00" "2090-06-15 12:00:00" "2107-12-28 12:00:00")
  string(SUBSTRING "${when}" 0 4 year)
  add_test(NAME date_count_in_${year} COMMAND faketime -f "@${when}" $<TARGET_FILE:date_count>)
  set_tests_properties(date_count_in_${year} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0")
endforeach()
