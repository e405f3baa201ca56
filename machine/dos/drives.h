// DOS drives, each a host directory or a FAT image behind one interface
// (kind.h), and DOS paths taken apart into a drive, a directory and a name.
//
// A drive's root is a wall: ".." at the root fails. On host drives paths are
// resolved component by component from a descriptor of the root, each
// component looked up among the directory's DOS names and opened with
// O_NOFOLLOW, so no name, link or race leads out.
#pragma once

#include "../drives/host/fd.h"
#include "../drives/kind.h"
#include "../drives/host/directory.h"
#include "services.h"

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
    // Host drives only:
    std::string host_root;
    UniqueFd root;                 // O_PATH descriptor of the root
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
    std::string last_typed;        // the same with the case it was typed in
};

// Splits a path and takes "." and ".." out of it. Errors: 15 for an
// unmapped drive, 3 for ".." at the root or a component DOS cannot name.
dos::Status resolve(const char *text, Path *out);

// Resolves a whole path that must name a directory that exists.
dos::Status resolve_dir(const char *text, Path *out);

// Host drives: opens a directory given by DOS names from the root.
dos::Status open_dir(const Drive &d, const std::vector<std::string> &names, UniqueFd *out);

// The same directory without a descriptor of its own: the one the machine
// keeps for the path, shared. `parent_mtime` (when not null, and the
// directory is not the root) gets the modification time of the directory
// above it, as found unchanged on the way: what ".." shows.
dos::Status open_dir(const Drive &d, const std::vector<std::string> &names,
                     std::shared_ptr<const UniqueFd> *out, time_t *parent_mtime);

std::string join(const std::vector<std::string> &names);

}  // namespace dos_drives
