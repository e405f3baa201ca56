// Counts of days back from today. The machine's date is the host's local
// date, so the expected dates come from the host clock and the C library's
// calendar. Today's day number is read once, by the first selector of the
// process; the first check here finds which day that was, even when the
// test starts just before midnight. A count that lands outside what a
// directory entry holds is refused with the message of an invalid date;
// where that limit lies depends on today, so ctest runs these tests again
// under faketime near both ends of the range.
#include "dates/dates.h"

#include "printed.h"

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

constexpr int32_t kRefused = -1;

// What a count should give: the date it names when a directory entry can
// hold it, else kRefused.
int32_t expected_days_back(time_t today, long count)
{
    time_t target = today - count * kDay;
    tm date{};
    gmtime_r(&target, &date);
    int year = date.tm_year;
    if (year < 80 || year > 207) return kRefused;
    return (year - 80) << 9 | (date.tm_mon + 1) << 5 | date.tm_mday;
}

// What the date entry gives for a selector text: the date, or kRefused
// after it printed the message of an invalid date and left the date alone.
int32_t select_text(const char *text)
{
    DosDate date = 0xBEEF;
    int16_t comparison = 99;
    int16_t status = -1;
    std::string out = printed_by([&] { status = date_select_parse(text, &date, &comparison); });
    if (status == 0) {
        EXPECT_EQ(out, "") << text;
        EXPECT_EQ(comparison, 1) << text;
        return date;
    }
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(out, dos_lines(std::string("Date entered (") + text + ") is not valid.\n")) << text;
    EXPECT_EQ(date, 0xBEEF) << text;
    return kRefused;
}

int32_t select_days(long count)
{
    char text[32];
    std::snprintf(text, sizeof text, "D:%ld", count);
    return select_text(text);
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
    int32_t got = select_days(probe);
    time_t after = host_today();
    if (got == expected_days_back(before, probe)) today = before;
    else if (after != before && got == expected_days_back(after, probe)) today = after;
    EXPECT_NE(today, 0) << "date entry's today agrees with neither host date";
    return today;
}

long days_to(time_t today, int year, int month, int day)
{
    return static_cast<long>((today - utc_date(year, month, day)) / kDay);
}

// Every count that lands from a week before 1980 to a week after 1999:
// every month end, year end and leap day in between, and the first edge of
// what a directory entry can hold, refused one day beyond it.
TEST(DateCount, EveryDayFrom1980To1999)
{
    time_t today = date_entry_today();
    long first = days_to(today, 2000, 1, 7);
    long last = days_to(today, 1979, 12, 25);
    ASSERT_LE(last, 99999) << "1980 is out of reach of five digits";
    for (long count = first; count <= last; count++)
        ASSERT_EQ(select_days(count), expected_days_back(today, count)) << count;
}

// Every count that lands on a date an entry can hold, from 1980 to the last
// day of 2107 ahead (a sign and five digits), and the day past each end:
// day numbers past 32767 (2009), the 29 February of 2000 and the 1 March of
// 2100 (no leap day) among them.
TEST(DateCount, EveryDayFrom1980To2107)
{
    time_t today = date_entry_today();
    long last = days_to(today, 1979, 12, 31);
    long first = days_to(today, 2108, 1, 1);
    ASSERT_GE(first, -99999) << "2107 is out of reach of a sign and five digits";
    for (long count = first; count <= last; count++)
        ASSERT_EQ(select_days(count), expected_days_back(today, count)) << count;
}

struct Named {
    int year, month, day;
};

const Named boundaries[] = {
    {1980, 1, 1}, {1987, 12, 31}, {1988, 1, 1}, {1988, 2, 28}, {1988, 2, 29}, {1988, 3, 1},
    {1989, 2, 28}, {1989, 3, 1},  {1996, 2, 29}, {1999, 12, 31}, {2000, 2, 29}, {2009, 9, 16},
    {2009, 9, 17}, {2020, 1, 1},  {2079, 12, 31}, {2080, 1, 1}, {2107, 12, 31},
};

TEST(DateCount, Boundaries)
{
    time_t today = date_entry_today();
    for (const Named &b : boundaries) {
        int32_t want = (b.year - 1980) << 9 | b.month << 5 | b.day;
        EXPECT_EQ(select_days(days_to(today, b.year, b.month, b.day)), want)
            << b.year << "-" << b.month << "-" << b.day;
    }
    // The days just outside: refused, never a date of 0 or one that wraps.
    EXPECT_EQ(select_days(days_to(today, 1979, 12, 31)), kRefused) << "the day before 1980";
    EXPECT_EQ(select_days(days_to(today, 2108, 1, 1)), kRefused) << "the day after 2107";
}

// Near today, forward, signs alone, counts beyond 16 bits, and the largest
// counts five digits write, each a date or refused as today makes it. The
// comparison signs and the forms qstamp's /N: hands over read alike.
TEST(DateCount, ShortForms)
{
    time_t today = date_entry_today();
    const char *forms[] = {"D:7",     "D:0",     "D:-3",     "D:+",     "D:-",      "D:+12",
                           "D:00000", "D:-9999", "D:99999",  "D:32768", "D:65536",  "D:40000",
                           "D:-29000", "D:+00012", "D:20000", "D:-29590", "D:+29590", "D:-99999",
                           "D:(20000", "D:=99999", "D:)-29590"};
    const long counts[] = {7,     0,     -3,     0,      0,      12,     0,
                           -9999, 99999, 32768,  65536,  40000,  -29000, 12,
                           20000, -29590, 29590,  -99999, 20000, 99999, -29590};
    static_assert(sizeof forms / sizeof forms[0] == sizeof counts / sizeof counts[0], "one count a form");
    for (size_t i = 0; i < sizeof counts / sizeof counts[0]; i++) {
        int32_t want = expected_days_back(today, counts[i]);
        DosDate date = 0xBEEF;
        int16_t comparison = 99;
        int16_t status = -1;
        std::string out = printed_by([&] { status = date_select_parse(forms[i], &date, &comparison); });
        if (want == kRefused) {
            EXPECT_EQ(status, 1) << forms[i];
            EXPECT_EQ(out, dos_lines(std::string("Date entered (") + forms[i] + ") is not valid.\n"));
            EXPECT_EQ(date, 0xBEEF) << forms[i];
        } else {
            EXPECT_EQ(status, 0) << forms[i];
            EXPECT_EQ(date, want) << forms[i];
        }
    }
}

}  // namespace
