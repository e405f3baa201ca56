// Counts of days back from today. The machine's date is the host's local
// date, so the expected dates come from the host clock and the C library's
// calendar. Today's day number is read once, by the first selector of the
// process; the first check here finds which day that was, even when the
// test starts just before midnight.
#include "dates/dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr time_t kDay = 86400;

// The host's local date, as midnight UTC of that date.
time_t host_today()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    tm date{};
    date.tm_year = local.tm_year;
    date.tm_mon = local.tm_mon;
    date.tm_mday = local.tm_mday;
    return timegm(&date);
}

time_t utc_date(int year, int month, int day)
{
    tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return timegm(&date);
}

DosDate select_days(long count, int16_t *status = nullptr)
{
    char text[32];
    std::snprintf(text, sizeof text, "D:%ld", count);
    DosDate date = 0xBEEF;
    int16_t comparison = 99;
    int16_t result = date_select_parse(text, &date, &comparison);
    if (status != nullptr) *status = result;
    EXPECT_EQ(comparison, 1) << text;
    return date;
}

// What a count should give: the date it names when a directory entry can
// hold it, else 0.
DosDate expected_days_back(time_t today, long count)
{
    time_t target = today - count * kDay;
    tm date{};
    gmtime_r(&target, &date);
    int year = date.tm_year;
    if (year < 80 || year > 207) return 0;
    return static_cast<DosDate>((year - 80) << 9 | (date.tm_mon + 1) << 5 | date.tm_mday);
}

// The day the date entry took as today. 30 December 1999 counted back from
// the host's date before the first call lands on 30 December if the date
// entry read the same day, or on 31 December if midnight passed first.
time_t date_entry_today()
{
    static time_t today = 0;
    if (today != 0) return today;
    time_t before = host_today();
    long probe = static_cast<long>((before - utc_date(1999, 12, 30)) / kDay);
    DosDate got = select_days(probe);
    time_t after = host_today();
    if (got == expected_days_back(before, probe)) today = before;
    else if (after != before && got == expected_days_back(after, probe)) today = after;
    EXPECT_NE(today, 0) << "date entry's today agrees with neither host date";
    return today;
}

// Every count that lands from a week before 1980 to a week after 1999:
// every month end, year end and leap day in between, and both edges of
// what a directory entry can hold.
TEST(DateCount, EveryDayFrom1980To1999)
{
    time_t today = date_entry_today();
    long first = static_cast<long>((today - utc_date(2000, 1, 7)) / kDay);
    long last = static_cast<long>((today - utc_date(1979, 12, 25)) / kDay);
    ASSERT_LE(last, 99999) << "1980 is out of reach of five digits";
    for (long count = first; count <= last; count++) {
        int16_t status = -1;
        ASSERT_EQ(select_days(count, &status), expected_days_back(today, count)) << count;
        ASSERT_EQ(status, 0) << count;
    }
}

// Every count that lands on a date an entry can hold, from 1980 to the last
// day of 2107 ahead (a sign and five digits): day numbers past 32767 (2009),
// the 29 February of 2000 and the 1 March of 2100 (no leap day) among them.
TEST(DateCount, EveryDayFrom1980To2107)
{
    time_t today = date_entry_today();
    long last = static_cast<long>((today - utc_date(1979, 12, 31)) / kDay);
    long first = static_cast<long>((today - utc_date(2108, 1, 1)) / kDay);
    ASSERT_GE(first, -99999) << "2107 is out of reach of a sign and five digits";
    for (long count = first; count <= last; count++) {
        int16_t status = -1;
        ASSERT_EQ(select_days(count, &status), expected_days_back(today, count)) << count;
        ASSERT_EQ(status, 0) << count;
    }
}

struct Named {
    int year, month, day;
};

const Named boundaries[] = {
    {1980, 1, 1}, {1987, 12, 31}, {1988, 1, 1}, {1988, 2, 28}, {1988, 2, 29}, {1988, 3, 1},
    {1989, 2, 28}, {1989, 3, 1},  {1996, 2, 29}, {1999, 12, 31}, {2000, 2, 29}, {2009, 9, 16},
    {2009, 9, 17}, {2020, 1, 1},
};

TEST(DateCount, Boundaries)
{
    time_t today = date_entry_today();
    for (const Named &b : boundaries) {
        long count = static_cast<long>((today - utc_date(b.year, b.month, b.day)) / kDay);
        DosDate want = static_cast<DosDate>((b.year - 1980) << 9 | b.month << 5 | b.day);
        EXPECT_EQ(select_days(count), want) << b.year << "-" << b.month << "-" << b.day;
    }
    long count = static_cast<long>((today - utc_date(1979, 12, 31)) / kDay);
    EXPECT_EQ(select_days(count), 0) << "the day before 1980";
    // A directory entry holds the dates of this century too, and a count
    // of days back from today must name them.
    count = static_cast<long>((today - utc_date(2000, 1, 1)) / kDay);
    EXPECT_EQ(select_days(count), (20 << 9) | (1 << 5) | 1) << "the first day of 2000";
}

// Near today, forward, signs alone, and counts beyond 16 bits.
TEST(DateCount, ShortForms)
{
    time_t today = date_entry_today();
    const char *forms[] = {"D:7", "D:0", "D:-3", "D:+", "D:-", "D:+12", "D:00000", "D:-9999",
                           "D:99999", "D:32768", "D:65536", "D:40000", "D:-29000", "D:+00012"};
    const long counts[] = {7, 0, -3, 0, 0, 12, 0, -9999, 99999, 32768, 65536, 40000, -29000, 12};
    for (size_t i = 0; i < sizeof counts / sizeof counts[0]; i++) {
        DosDate date = 0xBEEF;
        int16_t comparison = 99;
        EXPECT_EQ(date_select_parse(forms[i], &date, &comparison), 0) << forms[i];
        EXPECT_EQ(comparison, 1) << forms[i];
        EXPECT_EQ(date, expected_days_back(today, counts[i])) << forms[i];
    }
}

}  // namespace
