// The drive table: DOS drives, each of some kind behind one interface
// (drives/kind.h), and DOS paths taken apart into a drive, a directory and a
// name. A drive's root is a wall: ".." at the root fails, here, and each kind
// sees that no name it holds leads out.
#pragma once

#include "../drives/kind.h"
#include "services.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dos_drives {

enum { MAX_DOS_PATH = 63 };  // the current directory's text, without drive and first '\'

struct Drive {
    char letter = 0;
    std::unique_ptr<dos_kind::Drive> kind;
    std::vector<std::string> cwd;  // DOS names from the root down
    // The drive was started in a directory DOS cannot name (too deep): it
    // has no current directory, so 47h and relative names answer 3 until a
    // change to an absolute directory gives it one.
    bool cwd_lost = false;
    // The directory part of the path taken apart last on this drive. A tool
    // names the files of one directory one after the other by their paths:
    // the directory's names are taken apart once. A relative one holds only
    // while the current directory stays, so a change of it forgets it.
    std::string parsed_text;  // up to and with the last '\\' or '/'
    std::vector<std::string> parsed_dir;
    bool parsed = false;
    uint64_t parsed_gen = 0;  // which taking apart made parsed_dir, unique in the run
};

// The drive with the number (0 = A:), or nullptr when it is not mapped.
Drive *drive(int number);
int current();

// A DOS path taken apart: its drive and the directory that holds its last
// component. Whether that directory exists is the drive's to say.
struct Path {
    Drive *drive = nullptr;
    std::vector<std::string> dir;  // DOS names of the directory, from the root
    std::string last;              // the last component, cut to 8.3; "" when the path names a directory by its trailing '\'
    // The same with the case it was typed in, kept as characters: only a
    // create asks for it, and every path a tool names is taken apart.
    char last_typed[12] = {};
    size_t last_typed_len = 0;
    std::string typed() const { return std::string(last_typed, last_typed_len); }
    void set_typed(const char *s, size_t n)
    {
        last_typed_len = n < sizeof last_typed ? n : sizeof last_typed;
        for (size_t i = 0; i < last_typed_len; i++) last_typed[i] = s[i];
    }
    // A record that takes one path apart after another keeps the directory
    // of the last: when it is the drive's parsed directory of this very
    // taking apart, unchanged since, it is not copied again. Whoever changes
    // `dir` in between clears `dir_of`.
    const Drive *dir_of = nullptr;
    uint64_t dir_gen = 0;
};

// Splits a path and takes "." and ".." out of it. Errors: 15 for an
// unmapped drive, 3 for ".." at the root or a component DOS cannot name.
dos::Status resolve(const char *text, Path *out);

// Resolves a whole path that must name a directory that exists.
dos::Status resolve_dir(const char *text, Path *out);

std::string join(const std::vector<std::string> &names);

}  // namespace dos_drives
