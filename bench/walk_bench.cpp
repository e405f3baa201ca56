// Walks a tree of many files through find first / find next, as the
// attribute tool's drive walk does, on one thread and read ahead on as many
// as QTOOLS_THREADS would give, and compares the times with GNU find and
// bfs listing the same tree with size, time and mode (one stat per file).
// The two walks must hand out the same entries.
//
//   build/bench/walk_bench [files]     (default 100000)
#include "dos/dos.h"
#include "drives/host/readahead.h"
#include "start/machine.h"
#include "timing.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static void make_tree(const std::string &root, int files)
{
    int per_dir = 500;
    for (int i = 0; i < files; i++) {
        std::string dir = root + "/D" + std::to_string(i / per_dir);
        if (i % per_dir == 0) fs::create_directories(dir);
        std::ofstream(dir + "/F" + std::to_string(i % per_dir) + ".DAT");
    }
}

// Breadth-first over every directory, every entry found with mask 17h;
// `sum` is a hash of everything handed out, in order.
static long dos_walk(uint64_t *sum)
{
    std::vector<std::string> dirs{"C:\\"};
    long count = 0;
    *sum = 1469598103934665603ull;
    for (size_t i = 0; i < dirs.size(); i++) {
        std::string pattern = dirs[i] + (dirs[i].size() == 3 ? "" : "\\") + "*.*";
        FindRecord rec;
        for (int st = os_find_first(pattern.c_str(), 0x17, &rec); st == 0; st = os_find_next(&rec)) {
            count++;
            char line[64];
            int n = std::snprintf(line, sizeof line, "%s %u %u %u %lu", rec.name, rec.attr,
                                  rec.date, rec.time, static_cast<unsigned long>(rec.size));
            for (int k = 0; k < n; k++) *sum = (*sum ^ static_cast<unsigned char>(line[k])) * 1099511628211ull;
            if ((rec.attr & 0x10) && rec.name[0] != '.')
                dirs.push_back(dirs[i] + (dirs[i].size() == 3 ? "" : "\\") + rec.name);
        }
    }
    return count;
}

int main(int argc, char **argv)
{
    int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    char tmpl[] = "/tmp/qtools-bench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    make_tree(root, files);
    // Both sides keep glibc's time zone cache, so the comparison is of the walks.
    setenv("TZ", ":/etc/localtime", 1);
    tzset();
    setenv("QTOOLS_DRIVES", ("C=" + root).c_str(), 1);
    machine::start_drives();

    const char *find_argv[] = {"find", root.c_str(), "-printf", "%f %s %TY%Tm%Td %m\n", nullptr};
    const char *bfs_argv[] = {"bfs", root.c_str(), "-printf", "%f %s %TY%Tm%Td %m\n", nullptr};
    double best_one = 1e9, best_many = 1e9, best_find = 1e9, best_bfs = 1e9;
    long entries = 0, entries_many = 0;
    uint64_t sum_one = 0, sum_many = 0;
    std::string why;
    for (int round = 0; round < 3; round++) {
        setenv("QTOOLS_THREADS", "1", 1);
        dos_readahead::configure(&why);
        auto start = std::chrono::steady_clock::now();
        entries = dos_walk(&sum_one);
        best_one = std::min(best_one, seconds_of(start));
        unsetenv("QTOOLS_THREADS");
        dos_readahead::configure(&why);
        start = std::chrono::steady_clock::now();
        entries_many = dos_walk(&sum_many);
        best_many = std::min(best_many, seconds_of(start));
        best_find = std::min(best_find, time_command(find_argv));
        best_bfs = std::min(best_bfs, time_command(bfs_argv));
    }
    cpu_set_t cores;
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("cores: %d\n", CPU_COUNT(&cores));
    std::printf("entries walked: %ld\n", entries);
    std::printf("the two walks: %s\n",
                entries == entries_many && sum_one == sum_many ? "identical" : "DIFFER");
    std::printf("find first/next walk, one thread: %.3f s\n", best_one);
    std::printf("find first/next walk, read ahead: %.3f s\n", best_many);
    std::printf("GNU find -printf:     %.3f s\n", best_find);
    std::printf("bfs -printf:          %.3f s\n", best_bfs);
    std::printf("ratio walk / GNU find: %.2f one thread, %.2f read ahead\n", best_one / best_find,
                best_many / best_find);
    std::printf("ratio walk / bfs:      %.2f one thread, %.2f read ahead\n", best_one / best_bfs,
                best_many / best_bfs);
    fs::remove_all(root);
    return 0;
}
