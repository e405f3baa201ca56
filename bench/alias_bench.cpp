// Lists one directory of many long names, each of which wants an 8.3
// alias (photo_000000.jpg ... all wanting PHOTO~HH.JPG), and one of as
// many plain 8.3 names, through find first / find next, and compares both
// with GNU find listing the same directories with size, time and mode.
//
//   build/bench/alias_bench [names]     (default 100000)
#include "dos/dos.h"
#include "start/machine.h"
#include "timing.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

static void make_dir(const std::string &dir, int names, const char *format)
{
    fs::create_directories(dir);
    char name[64];
    for (int i = 0; i < names; i++) {
        std::snprintf(name, sizeof name, format, i);
        int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) close(fd);
    }
}

// One find first and find next over the whole directory: the machine reads
// and names it afresh at the find first.
static long dos_list(const char *pattern)
{
    long count = 0;
    FindRecord rec;
    for (int st = os_find_first(pattern, 0x17, &rec); st == 0; st = os_find_next(&rec)) count++;
    return count;
}

int main(int argc, char **argv)
{
    int names = argc > 1 ? std::atoi(argv[1]) : 100000;
    char tmpl[] = "/tmp/qtools-bench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    make_dir(root + "/LONG", names, "photo_%06d.jpg");
    make_dir(root + "/PLAIN", names, "P%07d.JPG");
    setenv("TZ", ":/etc/localtime", 1);
    tzset();
    setenv("QTOOLS_DRIVES", ("C=" + root).c_str(), 1);
    machine::start_drives();

    struct Side {
        const char *what;
        const char *pattern;
        std::string dir;
        double dos = 1e9, find = 1e9;
        long count = 0;
    } sides[] = {{"long names", "C:\\LONG\\*.*", root + "/LONG"},
                 {"8.3 names", "C:\\PLAIN\\*.*", root + "/PLAIN"}};
    for (int round = 0; round < 5; round++) {
        for (Side &s : sides) {
            auto start = std::chrono::steady_clock::now();
            s.count = dos_list(s.pattern);
            s.dos = std::min(s.dos, seconds_of(start));
            const char *find_argv[] = {"find", s.dir.c_str(), "-maxdepth", "1", "-printf",
                                       "%f %s %TY%Tm%Td %m\n", nullptr};
            s.find = std::min(s.find, time_command(find_argv));
        }
    }
    for (const Side &s : sides) {
        std::printf("%-10s: %ld entries, find first/next %.3f s, GNU find %.3f s, ratio %.2f\n",
                    s.what, s.count, s.dos, s.find, s.dos / s.find);
    }
    std::printf("ratio long names / 8.3 names: %.2f\n", sides[0].dos / sides[1].dos);
    fs::remove_all(root);
    return 0;
}
