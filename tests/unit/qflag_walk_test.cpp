// The breadth-first walk of a drive over real directories.
#include "qflag.h"

#include "drive_fixture.h"
#include "drives/host/readahead.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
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

// A drive of ten thousand directories in three levels, some hidden by the
// attribute and some by a leading dot (those show under an alias), with one
// file in each: far more than the 2,500 bytes the list once had.
struct BigDrive {
    TempDir d;
    size_t directories = 0;
    std::set<std::string> plain_paths;  // the DOS paths of the 8.3-named directories

    BigDrive()
    {
        for (int a = 0; a < 20; a++) {
            for (int b = 0; b < 20; b++) {
                for (int c = 0; c < 24; c++) {
                    char rel[64];
                    bool dotted = c == 23;
                    std::snprintf(rel, sizeof rel, "T%02d/S%02d/%s%02d/", a, b, dotted ? ".h" : "L",
                                  c);
                    std::string dir = d.add(rel);
                    d.add(std::string(rel) + "F.TXT");
                    if (!dotted) {
                        std::string dos = "C:\\" + std::string(rel);
                        for (char &ch : dos) ch = ch == '/' ? '\\' : ch;
                        plain_paths.insert(dos.substr(0, dos.size() - 1));
                    }
                    if (c == 5) setxattr(dir.c_str(), "user.DOSATTRIB", "0x2", 3, 0);
                }
                d.add("T" + two(a) + "/S" + two(b) + "/F.TXT");
                plain_paths.insert("C:\\T" + two(a) + "\\S" + two(b));
            }
            d.add("T" + two(a) + "/F.TXT");
            plain_paths.insert("C:\\T" + two(a));
        }
        directories = 20 + 20 * 20 + 20 * 20 * 24;
        d.add("F.TXT");
    }
    static std::string two(int n)
    {
        char text[4];
        std::snprintf(text, sizeof text, "%02d", n);
        return text;
    }
};

TEST(Walk, TenThousandDirectoriesBreadthFirstEveryFileOnce)
{
    BigDrive big;
    test::map_drives("C=" + big.d.path(), big.d.path());
    Walked w = walk('C');

    ASSERT_EQ(w.directories.size(), big.directories + 1);
    // Breadth-first: the directories come in the order in which the
    // searches before them met them, each directory's in the order found.
    Names met{"C:\\"};
    std::set<std::string> files;
    for (size_t i = 0; i < w.directories.size(); i++) {
        const std::string &dir = w.directories[i];
        std::string prefix = dir.size() == 3 ? dir : dir + "\\";
        for (const std::string &name : w.entries[i]) {
            if (name == "." || name == "..") continue;
            if (name == "F.TXT") {
                EXPECT_TRUE(files.insert(prefix + name).second) << prefix << name;
            } else {
                met.push_back(prefix + name);
            }
        }
    }
    EXPECT_EQ(w.directories, met);
    EXPECT_EQ(files.size(), big.directories + 1);
    std::set<std::string> walked(w.directories.begin(), w.directories.end());
    for (const std::string &p : big.plain_paths) EXPECT_EQ(walked.count(p), 1u) << p;
    // The levels follow one another: all of one before any of the next.
    auto depth = [](const std::string &p) { return std::count(p.begin(), p.end(), '\\'); };
    for (size_t i = 2; i < w.directories.size(); i++)
        ASSERT_LE(depth(w.directories[i - 1]), depth(w.directories[i])) << w.directories[i];
}

// Only a failed allocation ends a walk. Once the first directory is open,
// the address space is held close to what the process has, and everything
// left is taken: the heap in blocks of 4 KiB, then the rest page by page,
// since malloc keeps back up to a megabyte it would map only in one piece
// while the process has one thread, and maps single blocks once it has had
// more. Growing the list then fails whether or not threads read ahead (none,
// threads that cannot be made while memory is short, or threads made before
// it ran out): the program ends with error 52 of module 173.
struct Starved {
    const char *threads;   // QTOOLS_THREADS in the child
    int finds_before = 0;  // entries the walk asks for before memory runs out
};

[[noreturn]] void starve_a_walk(const Starved &c)
{
    // DOS output goes to standard output; the death test reads errors.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    setenv("QTOOLS_THREADS", c.threads, 1);
    std::string why;
    if (!dos_readahead::configure(&why)) std::abort();
    char directory[SPEC_MAX_LEN + 1];
    dir_list(DIR_START, 'C', directory);
    FindRecord rec;
    // The machine reads the root's names at the first entry.
    for (int i = 0; i < c.finds_before; i++)
        if (dir_walk_next(&rec) != 0) std::abort();
    long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::abort();
    std::fclose(statm);
    const long page = sysconf(_SC_PAGESIZE);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(page) + (1 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
    // Each block holds the one before, so that none can be optimised away.
    void **held = nullptr;
    while (void **block = static_cast<void **>(std::malloc(4096))) {
        *block = held;
        held = block;
    }
    volatile void *keep = held;
    (void)keep;
    while (mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
           MAP_FAILED) {
    }
    int status;
    while ((status = dir_walk_next(&rec)) == 0) {
    }
    // The walk's end, or an error of the machine's: neither is the failed
    // allocation the test is after.
    std::exit(status == DOSERR_NO_MORE_FILES ? 0 : 3);
}

TEST(WalkDeathTest, NoMemoryForTheListEndsTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves address space of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves address space of its own";
#endif
#endif
    // More entries than a directory needs to be read ahead in runs.
    TempDir d;
    for (int i = 0; i < 2000; i++) {
        char rel[32];
        std::snprintf(rel, sizeof rel, "D%05d/", i);
        d.add(rel);
    }
    test::map_drives("C=" + d.path(), d.path());
    for (const Starved &c : {Starved{"1", 1}, Starved{"4", 1}, Starved{"4", 2}}) {
        SCOPED_TRACE(std::string("QTOOLS_THREADS=") + c.threads + ", finds before: " +
                     std::to_string(c.finds_before));
        EXPECT_EXIT(starve_a_walk(c), testing::ExitedWithCode(2),
                    "^Error 52 issued by module 173\r\n$");
    }
}

}  // namespace
