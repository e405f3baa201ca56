/*
 * Hands out the clock's reading as calendar fields, months from 1, Sunday 0.
 */
#pragma once

namespace dos_clock {

struct LocalTime {
    int year, month, day, weekday;
    int hour, minute, second, hundredths;
};

LocalTime now();

}  // namespace dos_clock
