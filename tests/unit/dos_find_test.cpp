// Find first and find next through os_call, over real files.
#include "dos/dos.h"

#include "drive_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::TempDir;

using test::find_all;

using Names = std::vector<std::string>;

class FindTest : public testing::Test {
protected:
    void SetUp() override
    {
        d.add("PLAIN.TXT", "12345");
        d.add("RO.TXT");
        chmod((d / "RO.TXT").c_str(), 0444);
        d.add("HID.SYS");
        setxattr((d / "HID.SYS").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
        d.add("SYS.BIN");
        setxattr((d / "SYS.BIN").c_str(), "user.DOSATTRIB", "0x24", 4, 0);
        d.add("SUB/");
        d.add("SUB/INNER.DAT");
        d.add(".hidden");
        test::map_drives("C=" + d.path(), d.path());
    }
    TempDir d;
};

TEST_F(FindTest, MaskDecidesWhichEntriesAppear)
{
    // ".hidden" has no 8.3 name: it is found by its alias, and it is hidden
    // because its host name begins with a dot.
    Names alias = find_all("HIDDE~??", 2);
    ASSERT_EQ(alias.size(), 1u);
    const std::string &h = alias[0];
    struct {
        int mask;
        Names names;
    } cases[] = {
        {0, {"PLAIN.TXT", "RO.TXT"}},
        {1, {"PLAIN.TXT", "RO.TXT"}},
        {2, {"HID.SYS", h, "PLAIN.TXT", "RO.TXT"}},
        {4, {"PLAIN.TXT", "RO.TXT", "SYS.BIN"}},
        {6, {"HID.SYS", h, "PLAIN.TXT", "RO.TXT", "SYS.BIN"}},
        {7, {"HID.SYS", h, "PLAIN.TXT", "RO.TXT", "SYS.BIN"}},
        {0x10, {"PLAIN.TXT", "RO.TXT", "SUB"}},
        {0x17, {"HID.SYS", h, "PLAIN.TXT", "RO.TXT", "SUB", "SYS.BIN"}},
        {8, {}},
    };
    for (auto &c : cases) EXPECT_EQ(find_all("C:\\*.*", c.mask), c.names) << "mask " << c.mask;
}

TEST_F(FindTest, RecordCarriesAttributeSizeAndStamp)
{
    FindRecord rec;
    ASSERT_EQ(os_find_first("RO.TXT", 7, &rec), 0);
    EXPECT_EQ(rec.attr, 0x01);
    ASSERT_EQ(os_find_first("PLAIN.TXT", 7, &rec), 0);
    EXPECT_EQ(rec.size, 5u);
    EXPECT_EQ(rec.attr, 0);  // no archive bit until DOS writes the file
    EXPECT_EQ(rec.date, date_today());
    ASSERT_EQ(os_find_first("SYS.BIN", 7, &rec), 0);
    EXPECT_EQ(rec.attr, 0x24);
    ASSERT_EQ(os_find_first("SUB", 0x17, &rec), 0);
    EXPECT_EQ(rec.attr, 0x10);
    EXPECT_STREQ(rec.name, "SUB");
}

TEST_F(FindTest, SubdirectoryShowsDotEntriesFirst)
{
    EXPECT_EQ(find_all("C:\\SUB\\*.*", 0x17), (Names{".", "..", "INNER.DAT"}));
    EXPECT_EQ(find_all("\\SUB\\*.*", 0), (Names{"INNER.DAT"}));
}

TEST_F(FindTest, WildcardsMatchAsDosMatches)
{
    EXPECT_EQ(find_all("*.TXT", 0), (Names{"PLAIN.TXT", "RO.TXT"}));
    // '?' stands for one character or none.
    EXPECT_EQ(find_all("?????.*", 0), (Names{"PLAIN.TXT", "RO.TXT"}));
    EXPECT_EQ(find_all("PLAI?.*", 0), (Names{"PLAIN.TXT"}));
    EXPECT_EQ(find_all("r?.txt", 0), (Names{"RO.TXT"}));
    // "*" alone is the names without an extension.
    EXPECT_EQ(find_all("*", 0x10), (Names{"SUB"}));
    EXPECT_EQ(find_all("PLAIN.TXTX", 0), (Names{"PLAIN.TXT"}) ) << "typed names are cut to 8.3";
}

TEST_F(FindTest, ErrorsAsDosGivesThem)
{
    FindRecord rec;
    memset(&rec, 0x5A, sizeof rec);
    FindRecord before = rec;
    struct {
        const char *pattern;
        int status;
    } cases[] = {
        {"NOTHING.*", 18},
        {"C:\\NODIR\\*.*", 3},
        {"C:\\PLAIN.TXT\\*.*", 3},  // a file used as a directory
        {"Q:\\*.*", 15},
        {"..\\*.*", 3},             // the root has no parent
        {"C:\\SUB\\..\\..\\*.*", 3},
    };
    for (auto &c : cases) {
        EXPECT_EQ(os_find_first(c.pattern, 0x17, &rec), c.status) << c.pattern;
        EXPECT_EQ(memcmp(&rec, &before, sizeof rec), 0) << "record left as it was: " << c.pattern;
    }
    ASSERT_EQ(os_find_first("PLAIN.TXT", 0, &rec), 0);
    EXPECT_EQ(os_find_next(&rec), 18);
    EXPECT_EQ(os_find_next(&rec), 18);
    EXPECT_STREQ(rec.name, "PLAIN.TXT");
}

TEST_F(FindTest, TransferAddressIsPutBack)
{
    static uint8_t mine[64];
    FarPtr set, got;
    os_far_ptr(mine, &set);
    os_set_dta(&set);
    FindRecord rec;
    os_find_first("*.*", 0, &rec);
    os_find_first("NOTHING", 0, &rec);
    os_get_dta(&got);
    EXPECT_EQ(got.seg, set.seg);
    EXPECT_EQ(got.off, set.off);
}

TEST_F(FindTest, SavedSearchResumesAfterAnother)
{
    FindRecord rec;
    ASSERT_EQ(os_find_first("C:\\*.*", 0x17, &rec), 0);
    std::string first = rec.name;
    uint8_t saved[FIND_AREA_SIZE];
    memcpy(saved, os_find_area, sizeof saved);

    EXPECT_EQ(find_all("C:\\SUB\\*.*", 0x17), (Names{".", "..", "INNER.DAT"}));

    memcpy(os_find_area, saved, sizeof saved);
    Names rest{first};
    while (os_find_next(&rec) == 0) rest.push_back(rec.name);
    EXPECT_EQ(rest, find_all("C:\\*.*", 0x17));
}

TEST_F(FindTest, StaleSearchAnswersNoMoreFiles)
{
    memset(os_find_area, 0, sizeof os_find_area);
    FindRecord rec;
    EXPECT_EQ(os_find_next(&rec), 18);
}

// Host names without an 8.3 form are shown by an alias that the next run
// shows again, and the alias opens the file.
TEST(DosNames, AliasesAreStableAndOpenTheFile)
{
    TempDir d;
    d.add("verylongfilename.txt", "long");
    d.add("two.dots.here");
    d.add("with space");
    d.add("a.txt");
    d.add("A.TXT");
    test::map_drives("C=" + d.path(), d.path());
    Names names = find_all("*.*", 0);
    ASSERT_EQ(names.size(), 5u);
    Names again = find_all("*.*", 0);
    EXPECT_EQ(names, again);
    int aliases = 0;
    std::string longname;
    for (auto &n : names) {
        if (n.find('~') != std::string::npos) aliases++;
        if (n.rfind("VERYL~", 0) == 0) longname = n;
    }
    EXPECT_EQ(aliases, 4) << "A.TXT keeps its name, a.txt takes an alias";
    EXPECT_NE(std::find(names.begin(), names.end(), "A.TXT"), names.end());
    ASSERT_EQ(longname.size(), 12u) << longname;
    EXPECT_EQ(longname.substr(8), ".TXT");

    int h;
    ASSERT_EQ(os_open(longname.c_str(), &h, 0), 0);
    EXPECT_EQ(os_close(h), 0);
    d.add("another-long-name.txt");
    test::map_drives("C=" + d.path(), d.path());
    FindRecord rec;
    ASSERT_EQ(os_find_first(longname.c_str(), 0, &rec), 0);
    EXPECT_EQ(rec.size, 4u);
}

// Nothing outside a drive's root is reachable; links do not exist for DOS.
TEST(DriveWall, SymlinksAreInvisibleAndRefused)
{
    TempDir outside, d;
    outside.add("SECRET.TXT", "x");
    d.add("REAL.TXT", "y");
    d.add("DIR/");
    ASSERT_EQ(symlink((outside / "SECRET.TXT").c_str(), (d / "OUT.TXT").c_str()), 0);
    ASSERT_EQ(symlink((d / "REAL.TXT").c_str(), (d / "IN.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (d / "OUTDIR").c_str()), 0);
    test::map_drives("C=" + d.path(), d.path());

    EXPECT_EQ(find_all("*.*", 0x17), (Names{"DIR", "REAL.TXT"}));
    int h;
    EXPECT_EQ(os_open("OUT.TXT", &h, 0), 2);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(os_open("IN.TXT", &h, 0), 2);
    EXPECT_EQ(os_open("OUTDIR\\SECRET.TXT", &h, 0), 3);
    EXPECT_EQ(os_chdir("OUTDIR"), 3);
    EXPECT_EQ(os_chdir(".."), 3);
    EXPECT_EQ(os_set_attr("OUT.TXT", 2), 2);
    // Creating over a link's name neither follows it nor replaces it.
    EXPECT_EQ(os_create("OUT.TXT", &h, 0), 5);
    EXPECT_EQ(test::get_xattr(outside / "SECRET.TXT"), "<none>");
    char buf[2] = {};
    int fd = open((outside / "SECRET.TXT").c_str(), O_RDONLY);
    EXPECT_EQ(read(fd, buf, 1), 1);
    close(fd);
    EXPECT_EQ(buf[0], 'x');
}

}  // namespace

namespace {

// A directory resolved once is not trusted after the host changes the way
// to it: renamed, or swapped for a link that leads out of the drive.
TEST(DriveWall, ChangedPathsAreResolvedAgain)
{
    TempDir outside, d;
    outside.add("X.DAT", "outside");
    d.add("A/X.DAT", "inside");
    test::map_drives("C=" + d.path(), d.path());
    int h;
    ASSERT_EQ(os_open("A\\X.DAT", &h, 0), 0);
    os_close(h);
    rename((d / "A").c_str(), (d / "B").c_str());
    EXPECT_EQ(os_open("A\\X.DAT", &h, 0), 3);
    ASSERT_EQ(os_open("B\\X.DAT", &h, 0), 0);
    os_close(h);
    rename((d / "B").c_str(), (d / "OLD").c_str());
    ASSERT_EQ(symlink(outside.path().c_str(), (d / "B").c_str()), 0);
    EXPECT_EQ(os_open("B\\X.DAT", &h, 0), 3);
    EXPECT_EQ(os_set_attr("B\\X.DAT", 2), 3);
    EXPECT_EQ(test::get_xattr(outside / "X.DAT"), "<none>");
}

// A relative name taken apart once is taken apart again after the current
// directory changes, and a bare name has no directory to remember.
TEST(DriveWall, RelativeNamesFollowTheCurrentDirectory)
{
    TempDir d;
    d.add("ONE/SUB/X.DAT", "one");
    d.add("TWO/SUB/X.DAT", "two");
    d.add("TWO/Y.DAT", "y");
    test::map_drives("C=" + d.path(), d.path());
    ASSERT_EQ(os_chdir("\\ONE"), 0);
    EXPECT_EQ(os_set_attr("SUB\\X.DAT", 2), 0);
    EXPECT_EQ(os_set_attr("Y.DAT", 2), 2);
    // Names without a separator take nothing apart that could stand in.
    ASSERT_EQ(os_chdir(".."), 0);
    ASSERT_EQ(os_chdir("TWO"), 0);
    EXPECT_EQ(os_set_attr("SUB\\X.DAT", 4), 0);
    EXPECT_EQ(os_set_attr("Y.DAT", 4), 0);
    EXPECT_EQ(test::get_xattr(d / "ONE/SUB/X.DAT"), "0x2");
    EXPECT_EQ(test::get_xattr(d / "TWO/SUB/X.DAT"), "0x4");
    EXPECT_EQ(test::get_xattr(d / "TWO/Y.DAT"), "0x4");
}

}  // namespace

namespace {

// "." shows the time of the directory searched, ".." that of the one above
// it, also after the directory above has changed since the last search.
TEST(FindDots, TimesOfTheDirectoryAndItsParent)
{
    TempDir d;
    d.add("A/B/C/F.DAT");
    test::map_drives("C=" + d.path(), d.path());
    auto stamp = [&](const std::string &rel, int year) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = 5;
        t.tm_mday = 15;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        timespec times[2] = {{0, UTIME_OMIT}, {mktime(&t), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (d / rel).c_str(), times, 0), 0);
    };
    auto dates = [](const char *pattern) {
        std::vector<int> years;
        FindRecord rec;
        for (int st = os_find_first(pattern, 0x10, &rec); st == 0; st = os_find_next(&rec)) {
            if (rec.name[0] == '.') years.push_back(1980 + (rec.date >> 9));
        }
        return years;
    };
    stamp("A/B/C", 1991);
    stamp("A/B", 1992);
    stamp("A", 1993);
    EXPECT_EQ(dates("C:\\A\\B\\C\\*.*"), (std::vector<int>{1991, 1992}));
    EXPECT_EQ(dates("C:\\A\\B\\*.*"), (std::vector<int>{1992, 1993}));
    stamp("A/B", 1994);
    EXPECT_EQ(dates("C:\\A\\B\\C\\*.*"), (std::vector<int>{1991, 1994}));
    d.add("A/B/NEW.DAT");  // a new entry moves B's time to now
    std::vector<int> now = dates("C:\\A\\B\\C\\*.*");
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], 1991);
    EXPECT_GE(now[1], 2024);
    stamp("", 1990);
    EXPECT_EQ(dates("C:\\A\\*.*"), (std::vector<int>{1993, 1990}));
}

}  // namespace
