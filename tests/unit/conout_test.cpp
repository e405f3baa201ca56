#include "console/conout.h"

#include "printed.h"

#include <gates.h>

#include <climits>
#include <cstdio>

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

// Every width and flag a tool uses, and the edges (long texts cut at 255
// bytes, the most negative numbers), as printf itself formats them.
TEST(ConPrintf, StringsAndIntegersAsPrintfFormatsThem)
{
    const char *specs[] = {"%", "%-", "%1", "%-1", "%7", "%-12", "%30", "%-30", "%02", "%-05", "%.2"};
    std::string long_text(300, 'x');
    const char *texts[] = {"", "A", "C:\\DIR\\FILE.TXT", long_text.c_str()};
    const long longs[] = {0, 7, -5, 123456789L, LONG_MAX, LONG_MIN};
    const int ints[] = {0, 42, -42, INT_MAX, INT_MIN};
    char want[512];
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
