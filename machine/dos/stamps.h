// Host times as the packed date and time words of DOS directory entries, in
// local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace dos_stamp {

// Packs a host time; before 1980 it shows as 1 January 1980 00:00:00, after
// 2107 as 31 December 2107 23:59:58.
void pack(time_t t, uint16_t *date, uint16_t *time);

// The host time of packed words. Fields out of range roll over as mktime
// rolls them (day 0 of a month is the last day of the month before).
time_t unpack(uint16_t date, uint16_t time);

// The machine's clock as a host time, for new and re-dated files.
timespec now();

}  // namespace dos_stamp
