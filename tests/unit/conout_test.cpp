#include "console/conout.h"

#include "printed.h"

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

TEST(ConPrintf, UnknownLetterConsumesNoArgument)
{
    EXPECT_EQ(printed("%q%d", 5), "q5");
}

TEST(ConPrintf, ForwardingEntriesBehaveAlike)
{
    EXPECT_EQ(printed_by([] { con_fwd_printf("Change %s ? (Y or N) ", "C:\\X.BAK"); }),
              "Change C:\\X.BAK ? (Y or N) ");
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
