#include "dates/dates.h"
#include "printed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

DosTime clock_time(int hour, int minute, int second = 0)
{
    return static_cast<DosTime>(hour << 11 | minute << 5 | second / 2);
}

DosDate calendar_date(int year, int month, int day)
{
    return static_cast<DosDate>((year - 1980) << 9 | month << 5 | day);
}

struct Typed {
    const char *text;
    bool accepted;
    DosTime time;
};

const Typed typed_times[] = {
    {"10:30", true, clock_time(10, 30)},
    {"0:00", true, 0},
    {"23:59", true, clock_time(23, 59)},
    {"7:5", true, clock_time(7, 5)},
    {"+5:30", true, clock_time(5, 30)},
    {"1:2:3", true, clock_time(1, 2)},
    {"1:5x", true, clock_time(1, 5)},
    {"07:05", true, clock_time(7, 5)},
    {"12:+5", true, clock_time(12, 5)},
    {"24:00", false, 0},
    {"12:60", false, 0},
    {"-1:30", false, 0},
    {"1230", false, 0},
    {"123:0", false, 0},
    {":30", false, 0},
    {"12:", false, 0},
    {"7:", false, 0},
    {"123456", false, 0},
    {"12:345", false, 0},
    {"1:234", false, 0},
    {"+12:0", false, 0},
    {"1x:30", true, clock_time(1, 30)},  // the hour is read up to its last digit
    {"", false, 0},
};

TEST(TimeParse, TypedTimes)
{
    for (const Typed &t : typed_times) {
        DosTime time = 0xBEEF;
        int16_t status = -1;
        std::string out = printed_by([&] { status = time_parse(0, t.text, &time); });
        EXPECT_EQ(status, t.accepted ? 0 : 1) << t.text;
        EXPECT_EQ(time, t.accepted ? t.time : 0xBEEF) << t.text;
        std::string message = "Invalid time value specified (" + std::string(t.text) + ")\n";
        EXPECT_EQ(out, t.accepted ? "" : dos_lines(message)) << t.text;

        std::string quiet = printed_by([&] { time_parse(1, t.text, &time); });
        EXPECT_EQ(quiet, "") << t.text;
    }
}

struct Shown {
    DosDate date;
    DosTime time;
    const char *date_text;
    const char *time_text;
    int16_t status;
};

const Shown shown[] = {
    {calendar_date(1987, 12, 25), clock_time(13, 45, 58), "25DEC87", " 1:45p", 0},
    {calendar_date(1987, 12, 5), 0, " 5DEC87", "12:00a", 0},
    {calendar_date(1988, 2, 31), clock_time(12, 5), "31FEB88", "12:05p", 0},
    {calendar_date(1999, 12, 31), clock_time(23, 59), "31DEC99", "11:59p", 0},
    {calendar_date(1980, 1, 1), clock_time(1, 0), " 1JAN80", " 1:00a", 0},
    {calendar_date(1985, 6, 9), clock_time(11, 59), " 9JUN85", "11:59a", 0},
    {0, clock_time(0, 1), "", "12:01a", 1},
    // From 2000 on the year shows by its last two digits, as DOS shows it.
    {calendar_date(2000, 1, 1), clock_time(12, 0), " 1JAN00", "12:00p", 0},
    {calendar_date(2026, 12, 22), clock_time(14, 4), "22DEC26", " 2:04p", 0},
    {calendar_date(2026, 12, 24), clock_time(16, 22), "24DEC26", " 4:22p", 0},
    {calendar_date(2005, 12, 24), 0, "24DEC05", "12:00a", 0},
    {calendar_date(2107, 12, 31), clock_time(23, 59), "31DEC07", "11:59p", 0},
    {calendar_date(2026, 0, 5), 0, "", "12:00a", 1},
    {calendar_date(2026, 5, 0), 0, "", "12:00a", 1},
};

TEST(DateTimeFormat, ListingTexts)
{
    for (const Shown &s : shown) {
        char date_text[10] = "junk";
        char time_text[10] = "junk";
        EXPECT_EQ(date_time_format(s.date, s.time, date_text, time_text), s.status) << s.date_text;
        EXPECT_STREQ(date_text, s.date_text);
        EXPECT_STREQ(time_text, s.time_text);
    }
}

struct Formatted {
    int month, day, year;
    const char *text;
    int16_t status;
};

const Formatted formatted[] = {
    {12, 25, 87, "25DEC87", 0}, {12, 25, 1987, "25DEC87", 0}, {1, 1, 1, " 1JAN 1", 0},
    {2, 31, 88, "31FEB88", 0},  {0, 1, 87, "", 1},            {13, 1, 87, "", 1},
    {1, 0, 87, "", 1},          {1, 32, 87, "", 1},           {1, 1, 100, " 1JAN00", 0},
    {1, 1, 1900, "", 1},        {1, 1, 0, "", 1},             {12, 24, 126, "24DEC26", 0},
    {12, 24, 2005, "24DEC05", 0}, {12, 5, 2026, " 5DEC26", 0}, {12, 31, 207, "31DEC07", 0},
    {1, 1, 208, "", 1},         {1, 1, 2108, "", 1},          {0, 24, 2026, "", 1},
    {12, 0, 126, "", 1},
};

TEST(DateFormat, Ranges)
{
    for (const Formatted &f : formatted) {
        char text[10] = "junk";
        EXPECT_EQ(date_format(f.month, f.day, f.year, text), f.status) << f.text;
        EXPECT_STREQ(text, f.text);
    }
}


// The texts as snprintf builds them from their formats, for every date and
// time word a directory entry can hold, damaged fields included: months 0
// and 13 to 15, day 0, hours 24 to 31, minutes 60 to 63. None is ever cut
// to the 8 and 7 bytes of the tool's buffers.
void snprintf_texts(DosDate date, DosTime time, char *date_text, char *time_text)
{
    static const char *const months[] = {"",    "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    int month = date >> 5 & 0x0F, day = date & 0x1F, year = (date >> 9) + 80;
    if (month < 1 || month > 12 || day < 1)
        date_text[0] = '\0';
    else if (year >= 100)
        snprintf(date_text, 16, "%2d%s%02d", day, months[month], year % 100);
    else
        snprintf(date_text, 16, "%2d%s%2d", day, months[month], year);
    int hour = time >> 11, minute = time >> 5 & 0x3F;
    char mark = hour >= 12 ? 'p' : 'a';
    if (hour == 0) hour = 12;
    if (hour > 12) hour -= 12;
    snprintf(time_text, 16, "%2d:%02d%c", hour, minute, mark);
}

TEST(DateTimeFormat, EveryWordAsSnprintfBuildsIt)
{
    char want_date[16], want_time[16], date_text[16], time_text[16];
    for (unsigned word = 0; word <= 0xFFFF; word++) {
        DosDate date = static_cast<DosDate>(word);
        DosTime time = static_cast<DosTime>(word);
        snprintf_texts(date, time, want_date, want_time);
        date_time_format(date, time, date_text, time_text);
        ASSERT_STREQ(date_text, want_date) << std::hex << word;
        ASSERT_STREQ(time_text, want_time) << std::hex << word;
    }
}

// date_format on its own takes years since 1900 or in full: every month
// and day at and past their ends, over the years either way.
TEST(DateFormat, EveryFieldAsSnprintfBuildsIt)
{
    static const char *const months[] = {"",    "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int year = -1; year <= 2110; year++) {
        for (int month = 0; month <= 13; month++) {
            for (int day = 0; day <= 32; day++) {
                int y = year > 1900 ? year - 1900 : year;
                char want[16] = "", text[16];
                bool shown = month >= 1 && month <= 12 && day >= 1 && day <= 31 && y >= 1 &&
                             y <= 207;
                if (shown)
                    snprintf(want, sizeof want, y >= 100 ? "%2d%s%02d" : "%2d%s%2d", day,
                             months[month], y >= 100 ? y % 100 : y);
                int16_t status = date_format(static_cast<int16_t>(month),
                                             static_cast<int16_t>(day),
                                             static_cast<int16_t>(year), text);
                ASSERT_EQ(status, shown ? 0 : 1) << month << "/" << day << "/" << year;
                ASSERT_STREQ(text, want) << month << "/" << day << "/" << year;
            }
        }
    }
}

}  // namespace
