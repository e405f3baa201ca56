// Day numbers, packed dates, typed dates and date selectors, typed times
// and the short date and time texts of a listing.
#pragma once

#include <stdint.h>

#include "dos/dos.h"

// A signed count of days: day 1 is 1 January 1920. Sixteen bits would
// wrap in 2009 and end in 2079; today's day number must reach every date a
// directory entry holds, up to 2107, and further whenever the clock says so.
typedef int32_t DayNumber;

// Years are counted from 1900 (87 is 1987, 126 is 2026) unless said
// otherwise. date_from_days gives the years 1899 to 9999.
DayNumber days_from_date(int16_t month, int16_t day, int16_t year);
void date_from_days(DayNumber n, int16_t *month, int16_t *day, int16_t *year);

// Takes a year since 1900 (1-99) or the same year in full. Returns 0 when
// packed, 1 (with 0 stored) when out of range.
int16_t date_pack(int16_t month, int16_t day, int16_t year, DosDate *out);

// Reads a /D: selector value such as "D:(12-25-87" or "D:30". The
// comparison is -1 before, 0 on, +1 after. Returns 0, or 1 after printing
// why the text is not valid; a count of days that lands outside 1980 to 2107
// is not.
int16_t date_select_parse(const char *text, DosDate *date, int16_t *comparison);

// Reads mm/dd/yy, mm-dd-yy or ddmmmyy; the years 80 to 99 are 1980 to 1999,
// 00 to 79 are 2000 to 2079. Returns 0, or 1 (with a message unless quiet).
int16_t date_parse(int16_t quiet, const char *text, DosDate *date);

// Reads hh:mm on a 24-hour clock. Returns 0, or 1 (with a message unless
// quiet).
int16_t time_parse(int16_t quiet, const char *text, DosTime *time);

// Builds "25DEC87" (from 2000 on "24DEC26", "24DEC05") and " 1:45p" into
// buffers of at least 8 and 7 bytes. Returns 1 when the date cannot be
// shown (its text is then empty).
int16_t date_time_format(DosDate date, DosTime time, char *date_text, char *time_text);
int16_t date_format(int16_t month, int16_t day, int16_t year, char *text);
