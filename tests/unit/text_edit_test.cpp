#include "console/textedit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

struct Case {
    const char *why;
    int flags;
    std::string text;
    std::string expected;
};

std::string edited(const std::string &text, int flags)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char *result = text_edit(buffer.data(), flags);
    EXPECT_EQ(result, buffer.data());
    return std::string(buffer.data());
}

const Case cases[] = {
    {"file specification", 39, "  c: \\dos\t", "C:\\DOS"},
    {"39 drops 128 and above", 39, " a\x82" "b\xff ", "AB"},
    {"upper leaves the rest", 32, "aBc-9.\x82z~", "ABC-9.\x82Z~"},
    {"squeeze without quotes", 1, " a\tb \x80" "c\xff\"d e\"", "abc\"de\""},
    {"squeeze keeps quoted blanks", 17, "a \"b c\" d", "a\"b c\"d"},
    {"squeeze drops 128 inside quotes", 17, "'x\x80 y'", "'x y'"},
    {"closed quotes protect from upper", 49, "a 'b c' d", "A'b c'D"},
    {"unclosed quote leaks into upper", 49, "a \"b c", "a\"B C"},
    {"other quote kind is protected text", 49, "x 'y \"z", "x'Y \"z"},
    {"collapse", 8, "  x\t\ty ", " x y "},
    {"collapse outside quotes only", 24, "a  ' b  c '  d", "a ' b  c ' d"},
    {"collapse: 128 is not white space", 8, "a \t\xa0\n b", "a \xa0 b"},
    {"trim lead", 2, "   z", "z"},
    {"trim lead stops at 128", 2, " \x80 z", "\x80 z"},
    {"trim trail", 4, "z   ", "z"},
    {"trim trail: 128 is not white space", 4, "z\x80 \r\n", "z\x80"},
    {"trim trail of blanks only", 4, "  \t ", ""},
    {"trim trail of nothing", 4, "", ""},
    {"trim both ends", 6, "\t x y \n", "x y"},
    {"lower", 64, "AbC\xc0Z", "abc\xc0z"},
    {"lower outside quotes", 80, "AB 'CD' EF", "ab 'CD' ef"},
    {"no controls", 128, "a\tb\x01" "c\x7f\x80\x9b", "abc\x80\x9b"},
    {"no controls outside quotes", 144, "a\t'\tb'\x01", "a'\tb'"},
    {"nothing asked", 0, " a 'B' \t\x80", " a 'B' \t\x80"},
    {"quotes alone change nothing", 16, " a 'B' \t\x80", " a 'B' \t\x80"},
    {"squeeze leaves trim lead nothing", 3, " \t a b", "ab"},
};

TEST(TextEdit, Cases)
{
    for (const Case &c : cases) EXPECT_EQ(edited(c.text, c.flags), c.expected) << c.why;
}

// Under AddressSanitizer a refused allocation ends the program unless the
// sanitizer is told to answer it with NULL, as the C library's malloc does;
// the test below is about that NULL.
#if defined(__SANITIZE_ADDRESS__)
#define QTOOLS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QTOOLS_ASAN 1
#endif
#endif
#ifdef QTOOLS_ASAN
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

// When the heap cannot give the working copy, the text stays as typed. The
// child process caps its address space just above what it uses, so that
// the copy of a large text cannot be had.
TEST(TextEditDeathTest, NoHeapLeavesTextUnchanged)
{
    EXPECT_EXIT(
        {
            const size_t size = 64u << 20;
            char *text = static_cast<char *>(std::malloc(size + 1));
            if (text == nullptr) std::exit(3);
            std::memset(text, 'a', size);
            text[size] = '\0';
            unsigned long pages = 0;
            FILE *statm = std::fopen("/proc/self/statm", "r");
            if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::exit(4);
            std::fclose(statm);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = pages * 4096 + (16u << 20);
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(5);
            char *result = text_edit(text, 39);
            bool unchanged = result == text && std::strspn(text, "a") == size;
            std::exit(unchanged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
