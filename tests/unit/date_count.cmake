qtools_unit_test(date_count SOURCES ${CMAKE_CURRENT_LIST_DIR}/date_count_test.cpp LIBS qlib_dateentry)

# Which counts a directory entry can hold moves with today's date: the same
# tests again with the clock (libfaketime, of Debian's faketime) in the first
# and last weeks of 1980 to 2107, and past 2079. A missing libfaketime fails
# these, never skips them. The library is preloaded directly, not through
# the faketime program: that program names a semaphore after its own
# process id and exits 1 at once when a killed faketime left one of that
# name in /dev/shm, as any process id comes round again on a busy machine.
# Preloaded ahead of a sanitizer's runtime it is harmless, but refused by
# default.
find_file(QTOOLS_LIBFAKETIME libfaketime.so.1
  PATHS /usr/lib/x86_64-linux-gnu/faketime /usr/lib/aarch64-linux-gnu/faketime
        /usr/lib/faketime /usr/lib64/faketime /usr/local/lib/faketime
  NO_DEFAULT_PATH)
foreach(when "1980-01-05 12:00:00" "2090-06-15 12:00:00" "2107-12-28 12:00:00")
  string(SUBSTRING "${when}" 0 4 year)
  if(QTOOLS_LIBFAKETIME)
    add_test(NAME date_count_in_${year} COMMAND $<TARGET_FILE:date_count>)
    set_tests_properties(date_count_in_${year} PROPERTIES ENVIRONMENT
      "LD_PRELOAD=${QTOOLS_LIBFAKETIME};FAKETIME=@${when};ASAN_OPTIONS=verify_asan_link_order=0")
  else()
    add_test(NAME date_count_in_${year} COMMAND sh -c
      "echo 'libfaketime.so.1 is not installed (.ci/packages/base.txt lists faketime)'; exit 1")
  endif()
endforeach()
