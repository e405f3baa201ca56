// Day numbers, packed dates, typed dates and date selectors, typed times
// and the short date and time texts of a listing.
#pragma once

#include <stdint.h>

#include "dos/dos.h"

// A signed 16-bit count of days: day 1 is 1 January 1920. Counts wrap in
// 16 bits; read as unsigned and offset by 7305 they reach into 2079.
typedef int16_t DayNumber;

// Years are counted from 1900 (87 is 1987) unless said otherwise.
DayNumber days_from_date(int16_t month, int16_t day, int16_t year);
void date_from_days(DayNumber n, int16_t *month, int16_t *day, int16_t *year);

// Takes a year since 1900 (1-99) or the same year in full. Returns 0 when
// packed, 1 (with 0 stored) when out of range.
int16_t date_pack(int16_t month, int16_t day, int16_t year, DosDate *out);

// Reads a /D: selector value such as "D:(12-25-87" or "D:30". The
// comparison is -1 before, 0 on, +1 after. Returns 0, or 1 after printing
// why the text is not valid.
int16_t date_select_parse(const char *text, DosDate *date, int16_t *comparison);

// Reads mm/dd/yy, mm-dd-yy or ddmmmyy. Returns 0, or 1 (with a message
// unless quiet).
int16_t date_parse(int16_t quiet, const char *text, DosDate *date);

// Reads hh:mm on a 24-hour clock. Returns 0, or 1 (with a message unless
// quiet).
int16_t time_parse(int16_t quiet, const char *text, DosTime *time);

// Builds "25DEC87" and " 1:45p" into buffers of at least 8 and 7 bytes.
// Returns 1 when the date cannot be shown (its text is then empty).
int16_t date_time_format(DosDate date, DosTime time, char *date_text, char *time_text);
int16_t date_format(int16_t month, int16_t day, int16_t year, char *text);
