// The runs a large directory's entries are read in, ahead of the program's
// finds: which entries the threads read for a search, counted once they
// have read everything handed to them. A program of its own, so that no
// change of an attribute elsewhere has stopped the threads.
#include "dos/dos.h"

#include "drive_fixture.h"
#include "drives/host/readahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test::TempDir;

constexpr int kFiles = 1000;  // eight runs: the window never waits for a slot

struct Search {
    const char *pattern;
    size_t found;      // entries the search hands out
    size_t read_ahead; // entries the threads read for it
};

TEST(RunsWithin, OnlyWhatTheSearchComesToIsRead)
{
    setenv("QTOOLS_THREADS", "4", 1);
    std::string why;
    ASSERT_TRUE(dos_readahead::configure(&why)) << why;
    TempDir d;
    for (int i = 0; i < kFiles; i++) {
        char rel[32];
        std::snprintf(rel, sizeof rel, "BIG/F%04d.DAT", i);
        d.add(rel);
    }
    test::map_drives("C=" + d.path(), d.path());

    const Search searches[] = {
        // One name describes one entry: nothing is read for it.
        {"C:\\BIG\\F0500.DAT", 1, 0},
        {"C:\\BIG\\F0999.DAT", 1, 0},
        // The first hundred entries: four runs from the first, no more.
        {"C:\\BIG\\F00*.DAT", 100, 4 * 128},
        // The last hundred: from the run they begin in (entry 896) on, none
        // of the seven the search passed over.
        {"C:\\BIG\\F09*.DAT", 100, kFiles - 7 * 128},
        // Every entry.
        {"C:\\BIG\\*.DAT", kFiles, kFiles},
    };
    for (const Search &s : searches) {
        SCOPED_TRACE(s.pattern);
        size_t before = dos_readahead::settle_runs();
        int end = 0;
        std::vector<std::string> names = test::find_all(s.pattern, 0, &end);
        EXPECT_EQ(end, DOSERR_NO_MORE_FILES);
        EXPECT_EQ(names.size(), s.found);
        EXPECT_EQ(dos_readahead::settle_runs() - before, s.read_ahead);
    }
}

}  // namespace
