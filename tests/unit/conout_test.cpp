#include "console/conout.h"
#include "console/fmt.h"

#include "printed.h"

#include <gates.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *format;
    std::string expected;
};

template <typename... Args>
std::string printed(const char *format, Args... args)
{
    return printed_by([&] { con_printf(format, args...); });
}

TEST(ConPrintf, PlainTextAndOddSpecifications)
{
    const Case cases[] = {
        {"", ""},
        {"100%% done", "100% done"},
        {"%5y", "5y"},
        {"end%", "end"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\r\nb"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(printed(c.format), c.expected) << c.format;
    }
}

TEST(ConPrintf, ConversionsAsPrintfFormatsThem)
{
    EXPECT_EQ(printed("[%-12s]", "QTODAY.DAT"), "[QTODAY.DAT  ]");
    EXPECT_EQ(printed("%02d:%3d", 7, 42), "07: 42");
    EXPECT_EQ(printed("%9ld|%7ld", 123456789L, -5L), "123456789|     -5");
    // Byte counts past 2 GiB travel as long long, which DOS's 32-bit long
    // cannot carry.
    EXPECT_EQ(printed("%9lld|%9lld|%7lu", 4000000000000LL, -3000000000LL, 4294967295UL),
              "4000000000000|-3000000000|4294967295");
    EXPECT_EQ(printed("%3.0f%%", 94.0), " 94%");
    EXPECT_EQ(printed("%-3.1f Meg", 1.25), "1.2 Meg");
    EXPECT_EQ(printed("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(printed("%u %x %o", 65535u, 255u, 8u), "65535 ff 10");
    // Bytes of code page 437 pass unchanged to a redirected output.
    EXPECT_EQ(printed("%s", "\xB0\xDB"), "\xB0\xDB");
}

// Every width and flag a tool uses, and the edges (long texts and wide
// fields cut at the 255 bytes of the work area, the most negative numbers),
// as printf itself formats them.
TEST(ConPrintf, StringsAndIntegersAsPrintfFormatsThem)
{
    const char *specs[] = {"%",    "%-",   "%1",   "%-1",  "%7",   "%-12", "%30",  "%-30",
                           "%02",  "%-05", "%.2",  "%05",  "%010", "%00",  "%256", "%-256",
                           "%0256", "%257", "%-0"};
    std::string long_text(300, 'x');
    const char *texts[] = {"", "A", "C:\\DIR\\FILE.TXT", long_text.c_str()};
    const long longs[] = {0, 7, -5, 123456789L, LONG_MAX, LONG_MIN};
    const int ints[] = {0, 42, -42, INT_MAX, INT_MIN};
    char want[256];
    for (const char *spec : specs) {
        for (const char *text : texts) {
            std::string f = std::string(spec) + "s";
            snprintf(want, 256, f.c_str(), text);
            EXPECT_EQ(printed(f.c_str(), text), want) << f;
        }
        for (long v : longs) {
            std::string f = std::string(spec) + "ld";
            snprintf(want, sizeof want, f.c_str(), v);
            EXPECT_EQ(printed(f.c_str(), v), want) << f << " " << v;
            f = std::string(spec) + "lu";
            snprintf(want, sizeof want, f.c_str(), static_cast<unsigned long>(v));
            EXPECT_EQ(printed(f.c_str(), static_cast<unsigned long>(v)), want) << f << " " << v;
        }
        for (int v : ints) {
            std::string f = std::string(spec) + "d";
            snprintf(want, sizeof want, f.c_str(), v);
            EXPECT_EQ(printed(f.c_str(), v), want) << f << " " << v;
            f = std::string(spec) + "u";
            snprintf(want, sizeof want, f.c_str(), static_cast<unsigned>(v));
            EXPECT_EQ(printed(f.c_str(), static_cast<unsigned>(v)), want) << f << " " << v;
        }
    }
}

// The field formatters against snprintf over the edges of every field: 0,
// the largest and most negative numbers, widths under, at and past the
// text, and each flag.
TEST(FieldFormat, NumbersAsSnprintfWritesThem)
{
    const long long values[] = {0,         1,          -1,         9,         10,
                                42,        -42,        99,         100,       65535,
                                -65536,    INT_MAX,    INT_MIN,    UINT_MAX,  1LL << 32,
                                LLONG_MAX, LLONG_MIN,  999999999,  1000000000, -1000000000};
    const int widths[] = {0, 1, 2, 3, 7, 13, 20, 21, 30};
    const struct {
        int flags;
        const char *printf_flags;
    } flag_sets[] = {{0, ""}, {FMT_LEFT, "-"}, {FMT_ZERO, "0"}, {FMT_LEFT | FMT_ZERO, "-0"}};
    for (long long v : values) {
        for (int width : widths) {
            for (const auto &f : flag_sets) {
                char want[64], got[64];
                std::string spec = std::string("%") + f.printf_flags + std::to_string(width);
                snprintf(want, sizeof want, (spec + "lld").c_str(), v);
                *fmt_signed(got, v, width, f.flags) = '\0';
                EXPECT_STREQ(got, want) << spec << "lld " << v;
                unsigned long long u = static_cast<unsigned long long>(v);
                snprintf(want, sizeof want, (spec + "llu").c_str(), u);
                *fmt_unsigned(got, u, width, f.flags) = '\0';
                EXPECT_STREQ(got, want) << spec << "llu " << u;
            }
        }
    }
    char got[32];
    *fmt_unsigned(got, ULLONG_MAX, 0, 0) = '\0';
    EXPECT_STREQ(got, "18446744073709551615");
}

// Tenths against snprintf's "%.1f": the values a float holds, ties of
// every kind (a quarter is a tie between two tenths, to the even one), the
// figures of a byte count in megabytes, widths and each flag.
TEST(FieldFormat, TenthsAsSnprintfWritesThem)
{
    std::vector<float> values = {0.0f,  1e-30f, 0.04f,  0.05f,       0.15f,       0.25f,
                                 0.35f, 0.45f,  0.95f,  0.96f,       9.95f,       99.95f,
                                 2.5f,  1.25f,  0.75f,  16777215.0f, 16777216.0f, 1e10f,
                                 3e17f, 4e17f};
    for (int k = 0; k < 4000; k++) values.push_back(static_cast<float>(k) / 4.0f);
    for (int k = 0; k < 4000; k++) values.push_back(static_cast<float>(k) / 1000.0f);
    for (long long bytes = 1; bytes < (1LL << 62); bytes = bytes * 3 + 7)
        values.push_back(static_cast<float>(bytes) / 1000000.0f);
    const int widths[] = {0, 3, 5, 12};
    const struct {
        int flags;
        const char *printf_flags;
    } flag_sets[] = {{0, ""}, {FMT_LEFT, "-"}, {FMT_ZERO, "0"}, {FMT_LEFT | FMT_ZERO, "-0"}};
    for (float v : values) {
        for (int width : widths) {
            for (const auto &f : flag_sets) {
                char want[64], got[64];
                std::string spec = std::string("%") + f.printf_flags + std::to_string(width) + ".1f";
                snprintf(want, sizeof want, spec.c_str(), static_cast<double>(v));
                char *end = fmt_tenths(got, static_cast<double>(v), width, f.flags);
                ASSERT_NE(end, nullptr) << spec << " " << v;
                *end = '\0';
                EXPECT_STREQ(got, want) << spec << " " << v;
            }
        }
    }
}

// A value a float does not hold, or one with a sign, is left to snprintf;
// con_printf prints every one of them as printf does all the same.
TEST(FieldFormat, TenthsLeaveOtherValuesToSnprintf)
{
    const double refused[] = {-1.0, -0.0, -0.04f, 0.1, 1.0 / 3.0, 1e18, 1e300, __builtin_nan("")};
    for (double v : refused) {
        char got[64];
        EXPECT_EQ(fmt_tenths(got, v, 0, 0), nullptr) << v;
    }
    const double printed_too[] = {-1.0, -0.0, -0.04f, 0.1, 1.0 / 3.0, 1e18, 0.25, 2.5f, 123.45f};
    for (const char *format : {"%-3.1f|", "%.1f|", "%8.1f|", "%08.1f|", "%.2f|", "%5.1lf|"}) {
        for (double v : printed_too) {
            char want[512];
            snprintf(want, sizeof want, format, v);
            EXPECT_EQ(printed(format, v), want) << format << " " << v;
        }
    }
}

TEST(FieldFormat, TextsAsSnprintfWritesThem)
{
    const char *texts[] = {"", "A", "F0000000.TXT", "C:\\DIR0\\level two 0\\leaf.0.d\\F0000000.TXT",
                           "\xB0\xDB", "two\nlines"};
    const int widths[] = {0, 1, 8, 12, 13, 30, 60};
    for (const char *text : texts) {
        for (int width : widths) {
            for (int left = 0; left < 2; left++) {
                char want[128], got[128];
                std::string spec = std::string(left ? "%-" : "%") + std::to_string(width) + "s";
                snprintf(want, sizeof want, spec.c_str(), text);
                *fmt_text(got, text, strlen(text), width, left ? FMT_LEFT : 0) = '\0';
                EXPECT_STREQ(got, want) << spec << " " << text;
            }
        }
        char got[128];
        *fmt_put(got, text) = '\0';
        EXPECT_STREQ(got, text);
    }
}

// A copy is cut where snprintf's "%s" cuts it, and returns its NUL.
TEST(FieldFormat, CopyCutsAsSnprintf)
{
    const char *text = "C:\\SUB\\";
    for (size_t size = 0; size <= strlen(text) + 2; size++) {
        char want[32], got[32];
        memset(want, '#', sizeof want);
        memset(got, '#', sizeof got);
        snprintf(want, size, "%s", text);
        char *end = fmt_copy(got, size, text);
        EXPECT_EQ(memcmp(got, want, sizeof want), 0) << size;
        EXPECT_EQ(end, got + (size == 0 ? 0 : std::min(size - 1, strlen(text)))) << size;
    }
}

// A built line goes out as con_printf would print it, longer than one
// write or not.
TEST(ConWrite, PrintsAsPlainTextOfAFormat)
{
    std::string text;
    for (int i = 0; i < 1500; i++) text += (i % 41 == 0) ? '\n' : static_cast<char>('a' + i % 26);
    for (size_t len : {size_t{0}, size_t{1}, size_t{63}, size_t{511}, size_t{512}, text.size()}) {
        std::string part = text.substr(0, len);
        EXPECT_EQ(printed_by([&] { con_write(part.data(), part.size()); }), dos_lines(part))
            << len;
    }
}

// A line written in place comes out as con_write prints it, whether it
// takes the short way (one line end, at its end, within one write) or not.
TEST(ConWrite, ALineInPlacePrintsAsConWrite)
{
    auto line_of = [](size_t len) {
        std::string s;
        for (size_t i = 0; i + 1 < len; i++) s += static_cast<char>('A' + i % 26);
        return s + "\n";
    };
    const std::string cases[] = {
        "",
        "\n",
        "C:\\DIR0\\F0000000.TXT              0    ARCHIVE   \n",
        "no line end",
        "two\nlines\n",
        "\ninner first",
        "\xB0\xDB drawn \xFF\n",
        line_of(509), line_of(510), line_of(511), line_of(512), line_of(700),
    };
    for (const std::string &text : cases) {
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('?');  // the byte of room past the line
        std::string out = printed_by([&] { con_write_line(buffer.data(), text.size()); });
        EXPECT_EQ(out, printed_by([&] { con_write(text.data(), text.size()); })) << text.size();
        EXPECT_EQ(out, dos_lines(text)) << text.size();
    }
}

TEST(ConPrintf, UnknownLetterConsumesNoArgument)
{
    EXPECT_EQ(printed("%q%d", 5), "q5");
}

TEST(ConPrintf, ForwardingEntriesBehaveAlike)
{
    EXPECT_EQ(printed_by([] { con_fwd_printf("Change %s ? (Y or N) ", "C:\\X.BAK"); }),
              "Change C:\\X.BAK ? (Y or N) ");
}

TEST(ConPrintf, LongTextInOrderWithSingleCharacters)
{
    // Longer than what one print hands DOS at a time, with line ends to
    // widen it on the way and single characters around it; each conversion
    // stays within the 255 bytes one conversion gives.
    std::string text;
    for (int i = 0; i < 200; i++) text += (i % 37 == 0) ? '\n' : static_cast<char>('A' + i % 26);
    const char *t = text.c_str();
    std::string out = printed_by([&] {
        con_putc('<');
        con_printf("%s|%s\n%s|%s", t, t, t, t);
        con_putc('>');
    });
    std::string lines = dos_lines(text);
    EXPECT_EQ(out, "<" + lines + "|" + lines + "\r\n" + lines + "|" + lines + ">");
}

// The standard output handle takes a program's bytes as character output
// does; handles it does not write answer 6 and print nothing.
TEST(WriteHandle, StandardOutputAsCharacterOutput)
{
    static char bytes[] = "one\r\ntwo\xB0";
    struct Case {
        uint16_t handle;
        uint16_t count;
        bool carry;
        uint16_t ax;
        std::string printed;
    };
    const Case cases[] = {
        {1, 9, false, 9, std::string("one\r\ntwo\xB0")},
        {1, 0, false, 0, ""},
        {0, 3, true, 6, ""},
        {4, 3, true, 6, ""},
        {5, 3, true, 6, ""},
    };
    for (const Case &c : cases) {
        CpuRegs r{};
        std::string out = printed_by([&] {
            cpu_far(bytes, &r.ds, &r.dx);
            r.ax = 0x4000;
            r.bx = c.handle;
            r.cx = c.count;
            cpu_int(0x21, &r);
        });
        EXPECT_EQ(out, c.printed) << c.handle;
        EXPECT_EQ((r.flags & CPU_CARRY) != 0, c.carry) << c.handle;
        EXPECT_EQ(r.ax, c.ax) << c.handle;
    }
}

TEST(ConPutc, LineFeedGetsCarriageReturnFirst)
{
    std::string out = printed_by([] {
        con_putc('\n');
        con_putc(0x1FF);  // only the low 8 bits go out
    });
    EXPECT_EQ(out, std::string("\r\n\xFF"));
}

TEST(FatalExit, PrintsTheErrorLineAndEnds)
{
    char tmpl[] = "/tmp/qtools-fatal-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    EXPECT_EXIT(
        {
            dup2(fd, 1);
            fatal_exit(52, 173);
        },
        testing::ExitedWithCode(FATAL_EXIT_CODE), "");
    std::string out;
    char buf[256];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    if (n > 0) out.assign(buf, static_cast<size_t>(n));
    close(fd);
    unlink(tmpl);
    EXPECT_EQ(out, "Error 52 issued by module 173\r\n");
}

}  // namespace
