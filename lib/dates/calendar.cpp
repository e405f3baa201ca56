#include "dates/dates.h"

// The leap years are the civil calendar's from 1901 on, so 2100 has no
// 29 February. 1900 keeps the leap day these counts have always given it:
// that is what makes 1 January 1920 day 1, 7305 days after 1 January 1900,
// and no date a directory entry can hold lies before 1920.
static const int16_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

enum {
    DAYS_1900_TO_1920 = 7305,
    FIRST_YEAR = -1,     // 1899: the earliest year date_from_days gives
    LAST_YEAR = 8099,    // 9999
};

static int is_leap(int32_t year)
{
    if (year % 4 != 0) return 0;
    if (year % 100 != 0 || year == 0) return 1;
    return (year + 300) % 400 == 0;  // 2000 and 2400 are, 2100 and 2200 are not
}

// Civil leap days from year 1 up to and including the full year y (y >= 1).
static int32_t leap_days_through(int32_t y)
{
    return y / 4 - y / 100 + y / 400;
}

// The count from 1900 (1 January 1900 is 1) of the day before 1 January of
// the year. The civil count is shifted by the one leap day 1900 has here.
static int32_t days_before_year(int32_t year)
{
    int32_t leap_days = leap_days_through(1899 + year) - leap_days_through(1899);
    return 365 * year + leap_days + (year >= 1 ? 1 : 0);
}

static int16_t month_length(int month, int32_t year)
{
    return (int16_t)(month_days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0));
}

DayNumber days_from_date(int16_t month, int16_t day, int16_t year)
{
    int32_t total = days_before_year(year);
    // No range check is asked of this routine, but a month past December
    // must not read past the table.
    for (int m = 1; m < month && m <= 12; m++) total += month_length(m, year);
    return total + day - DAYS_1900_TO_1920;
}

void date_from_days(DayNumber n, int16_t *month, int16_t *day, int16_t *year)
{
    // Outside the years 1899 to 9999 the date is that of the nearer end;
    // the tools never ask for one so far off.
    int32_t first = days_before_year(FIRST_YEAR) + 1 - DAYS_1900_TO_1920;
    int32_t last = days_before_year(LAST_YEAR + 1) - DAYS_1900_TO_1920;
    if (n < first) n = first;
    if (n > last) n = last;
    int32_t t = n + DAYS_1900_TO_1920;

    // 400 civil years hold 146097 days: a first guess at the year, split
    // so that no product leaves 32 bits, then put right by a step or two.
    int32_t before = t - 1;
    int32_t yy = before / 146097 * 400 + before % 146097 * 400 / 146097;
    while (days_before_year(yy + 1) < t) yy++;
    while (days_before_year(yy) >= t) yy--;

    int32_t r = t - days_before_year(yy);
    int m = 1;
    while (m < 12 && month_length(m, yy) < r) r -= month_length(m++, yy);
    *month = (int16_t)m;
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
