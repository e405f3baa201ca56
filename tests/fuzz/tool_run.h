// A tool's whole run, from the command tail to its exit, as a fuzz target.
//
// The input is the command tail the DOS shell would hand over. The target
// builds one small drive at its first run (files and directories of every
// kind the tools meet: hidden, read-only, long host names, a deep tree),
// splits the tail into words as the start-up does, and runs the tool's main
// routine on it. A tool that ends the program (4Ch, fatal_exit) comes back
// here through the wrapped exit; what a run created on the drive is removed
// again, so the drive stays small however many inputs run.
#pragma once

#include "text/conout.h"
#include "start/machine.h"

#include <gates.h>

#include <ftw.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace fuzz_run {

inline jmp_buf &way_back()
{
    static jmp_buf j;
    return j;
}

inline bool &in_run()
{
    static bool b = false;
    return b;
}

inline std::string &drive_root()
{
    static std::string root;
    return root;
}

inline std::set<std::string> &initial_paths()
{
    static std::set<std::string> paths;
    return paths;
}

inline void put_file(const std::string &path, const std::string &content, const char *attrib)
{
    std::ofstream(path, std::ios::binary) << content;
    if (attrib != nullptr) setxattr(path.c_str(), "user.DOSATTRIB", attrib, std::strlen(attrib), 0);
}

inline void remove_drive()
{
    nftw(drive_root().c_str(), [](const char *p, const struct stat *st, int, struct FTW *) {
        return S_ISDIR(st->st_mode) ? rmdir(p) : unlink(p);
    }, 16, FTW_PHYS | FTW_DEPTH);
}

inline void build_drive()
{
    char tmpl[] = "/tmp/qtools-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    std::string r = tmpl;
    drive_root() = r;
    mkdir((r + "/SUB").c_str(), 0755);
    mkdir((r + "/SUB/DEEPER").c_str(), 0755);
    mkdir((r + "/Long directory name").c_str(), 0755);
    put_file(r + "/README.TXT", "hello\r\n", nullptr);
    put_file(r + "/QTODAY.DAT", "", nullptr);
    put_file(r + "/report.txt", std::string(3000, 'x'), "0x20");
    put_file(r + "/HIDDEN.SYS", "", "0x6");
    put_file(r + "/RO.BAT", "@echo off\r\n", "0x21");
    put_file(r + "/.profile", "", nullptr);
    put_file(r + "/verylongfilename.txt", "", nullptr);
    put_file(r + "/CAF\xc3\x89.DAT", "", nullptr);
    put_file(r + "/SUB/A.BAK", "a", nullptr);
    put_file(r + "/SUB/b.bak", "b", "0x1");
    put_file(r + "/SUB/DEEPER/Z.TXT", "z", nullptr);
    put_file(r + "/Long directory name/inner file.doc", "", nullptr);
    std::string drives = "C=" + r + ";D=" + r + "/SUB/DEEPER";
    setenv("QTOOLS_DRIVES", drives.c_str(), 1);
    setenv("QTOOLS_SPEAKER", "off", 1);
    if (chdir((r + "/SUB").c_str()) != 0) std::abort();
    nftw(r.c_str(), [](const char *p, const struct stat *, int, struct FTW *) {
        initial_paths().insert(p);
        return 0;
    }, 16, FTW_PHYS);
    std::atexit(remove_drive);
}

// Takes away whatever the run made: files and directories that were not
// there at the start. Changed attributes and dates stay, as on a real disk.
inline void remove_new_entries()
{
    nftw(drive_root().c_str(), [](const char *p, const struct stat *st, int, struct FTW *) {
        if (initial_paths().count(p) == 0) {
            chmod(p, S_ISDIR(st->st_mode) ? 0755 : 0644);
            if (S_ISDIR(st->st_mode)) rmdir(p); else unlink(p);
        } else {
            chmod(p, S_ISDIR(st->st_mode) ? 0755 : 0644);
        }
        return 0;
    }, 16, FTW_PHYS | FTW_DEPTH);
}

// Closes what a run left open, as DOS does when a program ends.
inline void close_handles()
{
    for (uint16_t h = 5; h < 20; h++) {
        CpuRegs r{};
        r.ax = 0x3E00;
        r.bx = h;
        cpu_int(0x21, &r);
    }
}

inline int run(int (*tool_main)(int, char **), const uint8_t *data, size_t size)
{
    if (drive_root().empty()) build_drive();
    // A command tail is one DOS line: 127 bytes at most, and no NUL in it.
    if (size > 127) return 0;
    std::string tail(reinterpret_cast<const char *>(data), size);
    if (tail.find('\0') != std::string::npos || tail.find('\r') != std::string::npos) return 0;
    machine::start_drives();
    char *words[machine::MAX_WORDS + 1];
    int count = machine::split_tail(tail, words);
    in_run() = true;
    if (setjmp(way_back()) == 0) tool_main(count, words);
    in_run() = false;
    dos_console::flush();
    close_handles();
    remove_new_entries();
    return 0;
}

}  // namespace fuzz_run

// The ways a tool ends the program lead back to the target.
extern "C" [[noreturn]] void __real_exit(int code);
extern "C" [[noreturn]] void __wrap_exit(int code)
{
    if (fuzz_run::in_run()) longjmp(fuzz_run::way_back(), 1);
    __real_exit(code);
}

// A clock that runs fast: every read is a tick later, so the tunes and
// pauses a run waits through cost nothing. The speaker ports lead nowhere.
void bios_clock_int1a(CpuRegs &r)
{
    static uint32_t ticks = 0;
    if ((r.ax >> 8) != 0x00) return;
    ticks += 1;
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks);
    r.ax = 0;
}
uint8_t timer_port_in(uint16_t) { return 0; }
void timer_port_out(uint16_t, uint8_t) {}
