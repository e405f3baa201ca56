#include "dates/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

// Days since 1 January 1920 by the C library's civil calendar, plus one.
DayNumber civil_day_number(int month, int day, int year)
{
    tm date{};
    date.tm_year = year;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    tm epoch{};
    epoch.tm_year = 20;
    epoch.tm_mday = 1;
    return static_cast<DayNumber>((timegm(&date) - timegm(&epoch)) / 86400) + 1;
}

struct Dated {
    int month, day, year;
    DayNumber number;
};

const Dated known[] = {
    {1, 1, 20, 1},
    {12, 31, 19, 0},
    {12, 31, 23, 1461},
    {1, 1, 24, 1462},
};

TEST(Calendar, KnownDayNumbers)
{
    for (const Dated &d : known) {
        EXPECT_EQ(days_from_date(d.month, d.day, d.year), d.number) << d.month << "/" << d.day
                                                                    << "/" << d.year;
        int16_t month, day, year;
        date_from_days(d.number, &month, &day, &year);
        EXPECT_EQ(month, d.month);
        EXPECT_EQ(day, d.day);
        EXPECT_EQ(year, d.year);
    }
}

TEST(Calendar, NineteenHundredIsALeapYear)
{
    EXPECT_EQ(days_from_date(3, 1, 0) - days_from_date(2, 28, 0), 2);
    int16_t month, day, year;
    date_from_days(days_from_date(2, 29, 0), &month, &day, &year);
    EXPECT_EQ(month, 2);
    EXPECT_EQ(day, 29);
    EXPECT_EQ(year, 0);
}

// Every day of the years 1901 to 2199: the day number agrees with the civil
// calendar, never wrapping, and converts back. The span holds every date a
// directory entry can, and 2100, which is no leap year.
TEST(Calendar, EveryDayRoundTripsAndAgreesWithTheCivilCalendar)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int checked = 0;
    for (int year = 1; year <= 299; year++) {
        int full = 1900 + year;
        bool leap = full % 4 == 0 && (full % 100 != 0 || full % 400 == 0);
        for (int month = 1; month <= 12; month++) {
            int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
            for (int day = 1; day <= length; day++) {
                DayNumber n = days_from_date(month, day, year);
                ASSERT_EQ(n, civil_day_number(month, day, year)) << month << "/" << day << "/" << year;
                int16_t m, d, y;
                date_from_days(n, &m, &d, &y);
                ASSERT_EQ(m, month) << n;
                ASSERT_EQ(d, day) << n;
                ASSERT_EQ(y, year) << n;
                checked++;
            }
        }
    }
    EXPECT_EQ(checked, 299 * 365 + 73);  // 1904 to 2196, less 2100
}

TEST(Calendar, TwoThousandIsALeapYearAndTwentyOneHundredIsNot)
{
    EXPECT_EQ(days_from_date(3, 1, 100) - days_from_date(2, 28, 100), 2);
    EXPECT_EQ(days_from_date(3, 1, 200) - days_from_date(2, 28, 200), 1);
    int16_t month, day, year;
    date_from_days(days_from_date(2, 28, 200) + 1, &month, &day, &year);
    EXPECT_EQ(month, 3);
    EXPECT_EQ(day, 1);
    EXPECT_EQ(year, 200);
}

// Past 32767 (September 2009) and past 65535 (2099) a day number goes on
// counting, so today's number never wraps.
TEST(Calendar, DayNumbersDoNotWrap)
{
    const Dated late[] = {
        {12, 31, 110, 33238},   // 2010
        {12, 31, 179, 58440},   // 2079
        {12, 31, 207, 68666},   // 2107, the last date an entry holds
        {1, 1, 250, 84008},     // 2150
    };
    for (const Dated &d : late) {
        EXPECT_EQ(days_from_date(d.month, d.day, d.year), civil_day_number(d.month, d.day, d.year));
        EXPECT_EQ(days_from_date(d.month, d.day, d.year), d.number) << d.year;
        int16_t month, day, year;
        date_from_days(d.number, &month, &day, &year);
        EXPECT_EQ(month, d.month);
        EXPECT_EQ(day, d.day);
        EXPECT_EQ(year, d.year);
    }
}

struct Packing {
    int month, day, year;
    int16_t status;
    DosDate packed;
};

const Packing packings[] = {
    {12, 25, 87, 0, 7 << 9 | 12 << 5 | 25},
    {12, 25, 1987, 0, 7 << 9 | 12 << 5 | 25},
    {2, 31, 88, 0, 8 << 9 | 2 << 5 | 31},
    {1, 1, 80, 0, 1 << 5 | 1},
    {12, 31, 99, 0, 19 << 9 | 12 << 5 | 31},
    {12, 25, 1900, 1, 0},
    {12, 25, 100, 1, 0},
    {12, 25, 0, 1, 0},
    {0, 25, 87, 1, 0},
    {13, 25, 87, 1, 0},
    {12, 32, 87, 1, 0},
    {12, 0, 87, 1, 0},
    // Years before 1980 pass the range test but no directory entry holds
    // them: they pack as 0, below every date on disk.
    {12, 31, 79, 0, 0},
    {1, 1, 1, 0, 0},
};

TEST(Calendar, Pack)
{
    for (const Packing &p : packings) {
        DosDate out = 0xFFFF;
        EXPECT_EQ(date_pack(p.month, p.day, p.year, &out), p.status)
            << p.month << "/" << p.day << "/" << p.year;
        EXPECT_EQ(out, p.packed) << p.month << "/" << p.day << "/" << p.year;
    }
}

}  // namespace
