// Typed dates and selectors, read alike by both tools.
#include "dates/dates.h"
#include "printed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The year since 1900: 87 is 1987, 126 is 2026.
DosDate packed(int month, int day, int year)
{
    // The day takes bits 0 to 4, the month bits 5 to 8 and the years since 1980 the bits from 9
    // up. 12/25/87 gives 7 << 9 | 12 << 5 | 25 = 3584 + 384 + 25 = 3993. Nothing is range-checked,
    // so a year below 80 must not be passed.
    return static_cast<DosDate>((year - 80) << 9 | month << 5 | day);
}

struct Typed {
    const char *text;
    bool accepted;
    // Read only when accepted is true; the 0 in refused rows is a filler that no check compares.
    DosDate date;
};

// Close pairs mark the edges of the grammar: one trailing dash passes and two do not, and a month
// name needs exactly three letters. 2/29 is paired across leap and common years.
const Typed typed_dates[] = {
    {"12/25/87", true, packed(12, 25, 87)},
    {"12-25-87", true, packed(12, 25, 87)},
    {"1-2-88", true, packed(1, 2, 88)},
    {"01/02/88", true, packed(1, 2, 88)},
    {"12/25-87", true, packed(12, 25, 87)},
    {"12-25-87-", true, packed(12, 25, 87)},
    {"25DEC87", true, packed(12, 25, 87)},
    {"5dec87", true, packed(12, 5, 87)},
    {"25Dec87X", true, packed(12, 25, 87)},
    {"2/29/88", true, packed(2, 29, 88)},
    {"4/30/87", true, packed(4, 30, 87)},
    {"1/1/80", true, packed(1, 1, 80)},
    {"31jan89", true, packed(1, 31, 89)},
    {"12/31/89", true, packed(12, 31, 89)},
    {"12-25-1987", false, 0},
    {"122587", false, 0},
    {"12.25.87", false, 0},
    {"12-25-87 ", false, 0},
    {"12--87", false, 0},
    {"25-DEC-87", false, 0},
    {"DEC2587", false, 0},
    {"25DE87", false, 0},
    {"25DECE87", false, 0},
    {"25XYZ87", false, 0},
    {"12/25", false, 0},
    {"12/25/", false, 0},
    {"2/29/87", false, 0},
    {"2/30/88", false, 0},
    {"4/31/87", false, 0},
    {"6/31/87", false, 0},
    {"0/1/87", false, 0},
    {"13/1/87", false, 0},
    {"1/0/87", false, 0},
    {"1/32/87", false, 0},
    {"", false, 0},
    {"12/25/87/1", false, 0},
    {"12-25-87--", false, 0},
    {"12/25/90", true, packed(12, 25, 90)},
    {"31DEC99", true, packed(12, 31, 99)},
    // Two digits 00 to 79 are the years 2000 to 2079, in every form.
    {"12/25/26", true, packed(12, 25, 126)},
    {"12-25-26", true, packed(12, 25, 126)},
    {"25DEC26", true, packed(12, 25, 126)},
    {"01-01-20", true, packed(1, 1, 120)},
    {"1/1/00", true, packed(1, 1, 100)},
    {"1-1-0", true, packed(1, 1, 100)},
    {"12/25/79", true, packed(12, 25, 179)},
    {"31dec79", true, packed(12, 31, 179)},
    {"2/29/00", true, packed(2, 29, 100)},
    {"2/29/76", true, packed(2, 29, 176)},
    {"2/29/80", true, packed(2, 29, 80)},
    {"2/29/01", false, 0},
    {"2/29/79", false, 0},
    {"4/31/26", false, 0},
    {"12-25-2026", false, 0},
    {"12-25-126", false, 0},
};

TEST(DateParse, WrittenOutDates)
{
    for (const Typed &t : typed_dates) {
        // 0xBEEF unpacks to 15 July 2075, which no row expects, so a refused text that still wrote
        // a date would show.
        DosDate date = 0xBEEF;
        // -1 is neither of the two expected results, so it cannot pass for an answer.
        int16_t status = -1;
        // The leading 0 lets the message out; QuietPrintsNothing passes 1 over the same rows. The
        // lambda captures by reference, so status and date are filled in while the output is
        // collected.
        std::string out = printed_by([&] { status = date_parse(0, t.text, &date); });
        EXPECT_EQ(status, t.accepted ? 0 : 1) << t.text;
        EXPECT_EQ(date, t.accepted ? t.date : 0xBEEF) << t.text;
        std::string message = "Input date (" + std::string(t.text) + ") is invalid\n";
        EXPECT_EQ(out, t.accepted ? "" : dos_lines(message)) << t.text;
    }
}

TEST(DateParse, QuietPrintsNothing)
{
    for (const Typed &t : typed_dates) {
        DosDate date = 0xBEEF;
        // Status and date are ignored here; refused rows matter most, as they are the ones that
        // print when the first argument is 0.
        std::string out = printed_by([&] { date_parse(1, t.text, &date); });
        EXPECT_EQ(out, "") << t.text;
    }
}

struct Selector {
    const char *text;
    int16_t status;
    // An opening parenthesis gives -1, an equals sign 0, a closing one or no sign 1. It is set
    // once the D: prefix is read, even if the date after it is then refused.
    int16_t comparison;  // 99: left as it was
    DosDate date;        // 0xBEEF: left as it was
};

// Accepted rows all hold written-out dates, so the expected values do not depend on the day the
// test runs.
const Selector selectors[] = {
    {"D:12-25-87", 0, 1, packed(12, 25, 87)},
    {"D:(25DEC87", 0, -1, packed(12, 25, 87)},
    {"D:=1jan88", 0, 0, packed(1, 1, 88)},
    {"d:)12-25-87", 0, 1, packed(12, 25, 87)},
    {"D:)2/29/88", 0, 1, packed(2, 29, 88)},
    {"D:", 1, 1, 0xBEEF},
    {"D:(", 1, -1, 0xBEEF},
    {"D:=", 1, 0, 0xBEEF},
    {"D:)", 1, 1, 0xBEEF},
    {"X:12-25-87", 1, 99, 0xBEEF},
    {"D12-25-87", 1, 99, 0xBEEF},
    {"D", 1, 99, 0xBEEF},
    {"", 1, 99, 0xBEEF},
    {"D:5x", 1, 1, 0xBEEF},
    {"D:(5x", 1, -1, 0xBEEF},
    {"D:123456", 1, 1, 0xBEEF},
    {"D:++1", 1, 1, 0xBEEF},
    {"D:1+", 1, 1, 0xBEEF},
    {"D: 5", 1, 1, 0xBEEF},
    {"D:((5", 1, -1, 0xBEEF},
    {"D:=12-25-1987", 1, 0, 0xBEEF},
    {"D:(12/25/79", 0, -1, packed(12, 25, 179)},
    {"D:)01-01-20", 0, 1, packed(1, 1, 120)},
    {"D:=25DEC26", 0, 0, packed(12, 25, 126)},
    {"D:(12/25/2026", 1, -1, 0xBEEF},
    {"D:(4/31/87", 1, -1, 0xBEEF},
    {"D:(12/25/90", 0, -1, packed(12, 25, 90)},
};

TEST(DateSelectParse, Selectors)
{
    for (const Selector &s : selectors) {
        DosDate date = 0xBEEF;
        int16_t comparison = 99;
        int16_t status = -1;
        std::string out = printed_by([&] { status = date_select_parse(s.text, &date, &comparison); });
        EXPECT_EQ(status, s.status) << s.text;
        EXPECT_EQ(comparison, s.comparison) << s.text;
        EXPECT_EQ(date, s.date) << s.text;
        // The whole selector is quoted, prefix and sign included: "D:(5x" gives "Date entered
        // (D:(5x) is not valid." As the output is compared whole, a second message from the date
        // parser would fail the row.
        std::string message = "Date entered (" + std::string(s.text) + ") is not valid.\n";
        EXPECT_EQ(out, s.status == 0 ? "" : dos_lines(message)) << s.text;
    }
}

}  // namespace
