// Walks a tree of many files through find first / find next, as the
// attribute tool's drive walk does, and compares the time with GNU find
// listing the same tree with size, time and mode (one stat per file).
//
//   build/bench/walk_bench [files]     (default 100000)
#include "dos/dos.h"
#include "start/machine.h"
#include "timing.h"

#include <fcntl.h>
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

// Breadth-first over every directory, every entry found with mask 17h.
static long dos_walk()
{
    std::vector<std::string> dirs{"C:\\"};
    long count = 0;
    for (size_t i = 0; i < dirs.size(); i++) {
        std::string pattern = dirs[i] + (dirs[i].size() == 3 ? "" : "\\") + "*.*";
        FindRecord rec;
        for (int st = os_find_first(pattern.c_str(), 0x17, &rec); st == 0; st = os_find_next(&rec)) {
            count++;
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
    double best_dos = 1e9, best_find = 1e9;
    long entries = 0;
    for (int round = 0; round < 3; round++) {
        auto start = std::chrono::steady_clock::now();
        entries = dos_walk();
        best_dos = std::min(best_dos, seconds_of(start));
        best_find = std::min(best_find, time_command(find_argv));
    }
    std::printf("entries walked: %ld\n", entries);
    std::printf("find first/next walk: %.3f s\n", best_dos);
    std::printf("GNU find -printf:     %.3f s\n", best_find);
    std::printf("ratio walk / GNU find: %.2f\n", best_dos / best_find);
    fs::remove_all(root);
    return 0;
}
