// File specifications resolved against real directories, and name patterns.
#include "qflag.h"

#include "drive_fixture.h"
#include "printed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test::TempDir;

// Drive C: with its current directory C:\DOS\SUB, and a drive D:.
class ResolveTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test that changes the current directory
    // does not affect the next one.
    void SetUp() override
    {
        c.add("DOS/SUB/OLD.BAK");
        c.add("DOS/X.COM");
        c.add("TOP.TXT");
        d.add("ON_D.TXT");
        test::map_drives("C=" + c.path() + ";D=" + d.path(), c / "DOS/SUB");
    }

    // Drive 0 stands for the current drive. Tests call this after spec_resolve to check that
    // resolving left the current directory where it was, on success and on failure alike.
    std::string cwd()
    {
        char text[SPEC_MAX_LEN + 1];
        os_get_cwd(0, text);
        return text;
    }

    TempDir c, d;
};

TEST_F(ResolveTest, SpecificationsBecomeDirectoryAndPattern)
{
    // An empty directory marks a row that must fail. The same form can end either way: "\DOS" is a
    // directory and gets the pattern "*.*", while "\DOS\X.COM" is a file and is split at its last
    // backslash.
    struct {
        const char *spec, *directory, *pattern;
    } cases[] = {
        {"*.BAK", "C:\\DOS\\SUB\\", "*.BAK"},
        {"\\", "C:\\", "*.*"},
        {"C:\\", "C:\\", "*.*"},
        {"C:", "C:\\DOS\\SUB\\", "*.*"},
        {".", "C:\\DOS\\SUB\\", "*.*"},
        {"..", "C:\\DOS\\", "*.*"},
        {"..\\*.COM", "C:\\DOS\\", "*.COM"},
        {"\\DOS\\X.COM", "C:\\DOS\\", "X.COM"},
        {"\\DOS", "C:\\DOS\\", "*.*"},
        {"OLD.BAK", "C:\\DOS\\SUB\\", "OLD.BAK"},
        {"c:*.bak", "C:\\DOS\\SUB\\", "*.BAK"},
        {"\\dos\\x.com", "C:\\DOS\\", "X.COM"},
        {"D:*.TXT", "D:\\", "*.TXT"},
        {"D:", "D:\\", "*.*"},
        {"D:..", "", ""},  // D: is at its root
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.spec);
        // Both buffers start empty, so the failing row also checks that a refusal leaves them
        // untouched.
        char directory[SPEC_MAX_LEN + 1] = "", pattern[SPEC_MAX_LEN + 1] = "";
        int result = 0;
        // The capture keeps the failing row's message out of the test's own output; its text is
        // checked in the next test.
        printed_by([&] { result = spec_resolve(k.spec, directory, pattern); });
        EXPECT_EQ(result, k.directory[0] == '\0' ? 1 : 0);
        EXPECT_STREQ(directory, k.directory);
        EXPECT_STREQ(pattern, k.pattern);
        EXPECT_EQ(cwd(), "C:\\DOS\\SUB");
    }
}

TEST_F(ResolveTest, FailuresPrintTheirMessage)
{
    // This is one character more than the limit, so it must be refused for its length before any
    // lookup can report it as not found.
    std::string long_spec(SPEC_MAX_LEN + 1, 'A');
    struct {
        std::string spec, message;
    } cases[] = {
        {"NOPE.TXT", "From file or path does not exist (NOPE.TXT)\n"},
        {"Q:X.TXT", "From file or path does not exist (Q:X.TXT)\n"},
        {"Q:", "From file or path does not exist (Q:*.*)\n"},
        {"@:X.TXT", "From file or path does not exist (@:X.TXT)\n"},
        {"D:..", "Unable to locate higher directory (..) D:.. 3\n"},
        {long_spec, "File specification too long (" + long_spec + ")\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.spec);
        char directory[SPEC_MAX_LEN + 1], pattern[SPEC_MAX_LEN + 1];
        int result = 0;
        std::string out = printed_by([&] { result = spec_resolve(k.spec.c_str(), directory, pattern); });
        EXPECT_EQ(result, 1);
        // Output reaches the file with CR LF line ends, so the expected text is converted before
        // comparing.
        EXPECT_EQ(out, dos_lines(k.message));
        EXPECT_EQ(cwd(), "C:\\DOS\\SUB");
    }
}

TEST_F(ResolveTest, AtTheRootTheParentCannotBeFollowed)
{
    // The typed ".." has no drive, yet the message must show "C:..", with the current drive filled
    // in.
    ASSERT_EQ(os_chdir("C:\\"), 0);
    char directory[SPEC_MAX_LEN + 1], pattern[SPEC_MAX_LEN + 1];
    std::string out = printed_by([&] { EXPECT_EQ(spec_resolve("..", directory, pattern), 1); });
    EXPECT_EQ(out, dos_lines("Unable to locate higher directory (..) C:.. 3\n"));
    EXPECT_EQ(cwd(), "C:\\");
}

TEST_F(ResolveTest, PatternMayShareTheSpecificationsBuffer)
{
    char text[SPEC_MAX_LEN + 1] = "..\\*.COM";
    char directory[SPEC_MAX_LEN + 1];
    // The pattern is written over the specification, so spec_resolve must be finished with the
    // text it still needs before it stores the result.
    ASSERT_EQ(spec_resolve(text, directory, text), 0);
    EXPECT_STREQ(directory, "C:\\DOS\\");
    EXPECT_STREQ(text, "*.COM");
}

TEST_F(ResolveTest, ADirectoryTooLongForItsSearchTextIsRefused)
{
    // Typed, the 66 characters fit; with the drive put in front they do not.
    std::string deep = "\\" + std::string(8, 'D');
    for (int i = 0; i < 6; i++) deep += "\\" + std::string(8, 'D');
    // The 57 characters are six whole names of nine with their backslashes, then "\DD". The last
    // name adds 8 and the '*' one more, making 66; "C:" in front brings it to 68.
    std::string spec = deep.substr(0, 57) + "\\ABCDEFG";
    char directory[SPEC_MAX_LEN + 1], pattern[SPEC_MAX_LEN + 1];
    std::string out = printed_by([&] { EXPECT_EQ(spec_resolve((spec + "*").c_str(), directory, pattern), 1); });
    EXPECT_EQ(out, dos_lines("File specification too long (C:" + spec + "*)\n"));
}

TEST(NameMatch, Patterns)
{
    struct {
        const char *name, *pattern;
        int result;
    } cases[] = {
        {"X.BAK", "*.BAK", 0},   {"X.BAC", "*.BAK", 1},  {"XYZ", "X*", 0},
        {"XYZ.TXT", "X*", 1},    {"XYZ.TXT", "X*.*", 0}, {"XYZ", "X*.*", 0},
        {"AB.BAK", "???.BAK", 0}, {"ABX", "A?X", 0},     {"AX", "A?X", 1},
        {"ABX", "ABX.*", 1},     {"X.BAK", "*.B*", 0},   {"NOSTOP", "*.*", 0},
        {"X.BAK", "X.BAK", 0},   {"X.BAK", "X.BA", 1},   {"X.BA", "X.BA?", 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.name) + " against " + k.pattern);
        EXPECT_EQ(name_match(k.name, k.pattern), k.result);
    }
}

}  // namespace
