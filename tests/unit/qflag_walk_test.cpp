// The breadth-first walk of a drive over real directories.
#include "qflag.h"

#include "drive_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::TempDir;
using Names = std::vector<std::string>;

// Every directory the walk yields, each with the entries found in it.
struct Walked {
    Names directories;
    std::vector<Names> entries;
};

Walked walk(char drive)
{
    Walked w;
    char directory[SPEC_MAX_LEN + 1];
    int status = dir_list(DIR_START, drive, directory);
    while (status == 0) {
        w.directories.push_back(directory);
        w.entries.emplace_back();
        FindRecord rec;
        while (dir_walk_next(&rec) == 0) w.entries.back().push_back(rec.name);
        status = dir_list(DIR_NEXT, 0, directory);
    }
    return w;
}

TEST(Walk, BreadthFirstFromTheRoot)
{
    TempDir d;
    d.add("A/A1/DEEP.TXT");
    d.add("A/IN_A.TXT");
    d.add("B/");
    d.add("H/");
    d.add("ROOT.TXT");
    // Hidden and system directories are searched like any other.
    setxattr((d / "H").c_str(), "user.DOSATTRIB", "0x6", 3, 0);
    d.add("H/IN_H.TXT");
    test::map_drives("C=" + d.path(), d.path());

    Walked w = walk('c');
    EXPECT_EQ(w.directories, (Names{"C:\\", "C:\\A", "C:\\B", "C:\\H", "C:\\A\\A1"}));
    ASSERT_EQ(w.entries.size(), 5u);
    EXPECT_EQ(w.entries[0], (Names{"A", "B", "H", "ROOT.TXT"}));
    EXPECT_EQ(w.entries[1], (Names{".", "..", "A1", "IN_A.TXT"}));
    EXPECT_EQ(w.entries[2], (Names{".", ".."}));
    EXPECT_EQ(w.entries[3], (Names{".", "..", "IN_H.TXT"}));
    EXPECT_EQ(w.entries[4], (Names{".", "..", "DEEP.TXT"}));
}

TEST(Walk, RootWithoutSubdirectories)
{
    TempDir d;
    d.add("ONE.TXT");
    test::map_drives("C=" + d.path(), d.path());
    Walked w = walk('C');
    EXPECT_EQ(w.directories, (Names{"C:\\"}));
    EXPECT_EQ(w.entries[0], (Names{"ONE.TXT"}));
    char directory[SPEC_MAX_LEN + 1];
    EXPECT_EQ(dir_list(DIR_NEXT, 0, directory), 1);
}

TEST(Walk, ACallersOwnSearchBetweenTwoCalls)
{
    TempDir d;
    d.add("A/");
    d.add("B/");
    d.add("C.TXT");
    d.add("B/B1.TXT");
    d.add("B/B2.TXT");
    test::map_drives("C=" + d.path(), d.path());

    char directory[SPEC_MAX_LEN + 1];
    ASSERT_EQ(dir_list(DIR_START, 'C', directory), 0);
    FindRecord walked, mine;
    ASSERT_EQ(dir_walk_next(&walked), 0);
    EXPECT_STREQ(walked.name, "A");
    // The caller starts a search of its own and leaves it half done.
    ASSERT_EQ(os_find_first("C:\\B\\*.TXT", 0, &mine), 0);
    EXPECT_STREQ(mine.name, "B1.TXT");
    ASSERT_EQ(dir_walk_next(&walked), 0);
    EXPECT_STREQ(walked.name, "B");
    ASSERT_EQ(os_find_next(&mine), 0);
    EXPECT_STREQ(mine.name, "B2.TXT");
    ASSERT_EQ(dir_walk_next(&walked), 0);
    EXPECT_STREQ(walked.name, "C.TXT");
    EXPECT_EQ(os_find_next(&mine), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(dir_walk_next(&walked), DOSERR_NO_MORE_FILES);

    // The walk goes on with the directories it met.
    ASSERT_EQ(dir_list(DIR_NEXT, 0, directory), 0);
    EXPECT_STREQ(directory, "C:\\A");
    ASSERT_EQ(dir_list(DIR_NEXT, 0, directory), 0);
    EXPECT_STREQ(directory, "C:\\B");
    EXPECT_EQ(dir_list(DIR_NEXT, 0, directory), 1);
}

TEST(Walk, AStartDiscardsTheEarlierList)
{
    TempDir d;
    d.add("A/");
    test::map_drives("C=" + d.path() + ";D=" + d.path() + "/A", d.path());
    walk('C');
    Walked w = walk('D');
    EXPECT_EQ(w.directories, (Names{"D:\\"}));
}

}  // namespace
