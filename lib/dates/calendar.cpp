#include "dates/dates.h"

// Both conversions rewrite February before each use, so each keeps a table
// of its own. The calendar makes every fourth year a leap year, 1900
// included; from 1901 to 2099 that is the civil calendar.
static int16_t month_days_by_number[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
static int16_t month_days_from_zero[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

enum {
    CYCLE_DAYS = 1461,      // one leap year and three common ones
    DAYS_1900_TO_1920 = 7305,
};

// The day counts are 16-bit quantities that wrap. The wrap is done on the
// unsigned value, then read back as signed, so no signed arithmetic ever
// overflows.
static DayNumber wrap_day_number(int32_t count)
{
    uint16_t bits = (uint16_t)((uint32_t)count & 0xFFFFu);
    return bits >= 0x8000u ? (DayNumber)((int32_t)bits - 0x10000) : (DayNumber)bits;
}

DayNumber days_from_date(int16_t month, int16_t day, int16_t year)
{
    month_days_by_number[2] = (year % 4 == 0) ? 29 : 28;
    int32_t q = year / 4;
    int32_t r = year % 4;
    int32_t total = CYCLE_DAYS * q;
    if (r > 0) total += 366 + 365 * (r - 1);
    // No range check is asked of this routine, but a month past December
    // must not read past the table.
    for (int m = 1; m < month && m <= 12; m++) total += month_days_by_number[m];
    return wrap_day_number(total + day - DAYS_1900_TO_1920);
}

void date_from_days(DayNumber n, int16_t *month, int16_t *day, int16_t *year)
{
    uint16_t t = (uint16_t)((uint32_t)(int32_t)n + DAYS_1900_TO_1920);
    int32_t q = t / CYCLE_DAYS;
    int32_t r = t - CYCLE_DAYS * q;
    int32_t yy = 4 * q;
    if (r == 0) {
        // The last day of the previous cycle.
        *month = 12;
        *day = 31;
        *year = (int16_t)(yy - 1);
        return;
    }
    if (r > 366) {
        yy++;
        r -= 366;
        while (r > 365) {
            yy++;
            r -= 365;
        }
    }
    month_days_from_zero[1] = (yy % 4 == 0) ? 29 : 28;
    int m = 0;
    while (m < 11 && month_days_from_zero[m] < r) r -= month_days_from_zero[m++];
    *month = (int16_t)(m + 1);
    *day = (int16_t)r;
    *year = (int16_t)yy;
}

int16_t date_pack(int16_t month, int16_t day, int16_t year, DosDate *out)
{
    if (year > 1900) year = (int16_t)(year - 1900);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 99) {
        *out = 0;
        return 1;
    }
    // A directory entry cannot hold a year before 1980. Such a date is
    // earlier than anything on disk, and 0 compares below every date an
    // entry can hold: a selector "before" it picks nothing, "after" it
    // picks everything.
    if (year < 80) {
        *out = 0;
        return 0;
    }
    *out = (DosDate)((year - 80) << 9 | month << 5 | day);
    return 0;
}
