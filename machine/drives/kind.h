// What the DOS functions ask of a drive, whatever kind it is: a host
// directory, a FAT image or an SMB share. The functions resolve a DOS path to a directory
// (its 8.3 names from the root) and a last name, and ask the drive; a kind
// answers in DOS error codes and knows nothing of function numbers or
// registers.
#pragma once

#include "codes.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos_kind {

using Names = std::vector<std::string>;  // 8.3 names from the root down

// One entry as find first and find next hand it out.
struct Found {
    uint8_t attr = 0;
    uint16_t date = 0, time = 0;
    uint32_t size = 0;
    // The name as the find area holds it, at most twelve bytes and not
    // NUL-terminated: held in place, since every entry a search finds has
    // one.
    char name[12] = {};
    uint8_t name_length = 0;
    void set_name(std::string_view n)
    {
        name_length = static_cast<uint8_t>(n.size() < sizeof name ? n.size() : sizeof name);
        std::memcpy(name, n.data(), name_length);
    }
};

// A directory's entries held by one search. The search steps through them
// by name and has an entry described only when its name matches, since
// describing one can cost the kind a system call or two; which names match
// and which attributes the mask lets through is the search's to say, the
// same for every kind.
class Listing {
public:
    virtual ~Listing() = default;
    // The name of the first entry at or after *position, and *position moved
    // past it; false when none is left.
    virtual bool next_name(uint32_t *position, std::string *name) = 0;
    // The same step for a search that takes every name, which a kind may
    // make without fetching the name.
    virtual bool next_entry(uint32_t *position)
    {
        std::string name;
        return next_name(position, &name);
    }
    // The entry next_name stepped to last; false when it is no longer there
    // to describe (a host file removed or replaced meanwhile).
    virtual bool describe(Found *out) = 0;
};

// A file open under a DOS handle.
class File {
public:
    virtual ~File() = default;
    virtual dos_codes::Status get_time(uint16_t *date, uint16_t *time) = 0;
    virtual dos_codes::Status set_time(uint16_t date, uint16_t time) = 0;
    // Locks or unlocks a byte range of the file against other programs'
    // locks (5Ch). A kind whose whole drive is locked for the run has
    // nothing more to lock.
    virtual dos_codes::Status lock(uint32_t, uint32_t, bool) { return dos_codes::OK; }
    virtual dos_codes::Status close() = 0;
};

// A drive's size. Where `exact`, the sector and cluster sizes are the disk's
// own and the counts are in those clusters (36h gives them where they fit 16
// bits); otherwise only the byte counts mean anything and DOS picks the units.
struct Space {
    bool exact = false;
    uint32_t sector_bytes = 0, cluster_sectors = 0;
    uint64_t total_clusters = 0, free_clusters = 0;
    unsigned __int128 total_bytes = 0, avail_bytes = 0;
};

class Drive {
public:
    virtual ~Drive() = default;

    // OK when the directory exists; PATH_NOT_FOUND (or the error of a
    // damaged structure) otherwise.
    virtual dos_codes::Status check_dir(const Names &dir) = 0;
    // The directory's entries for a search; `label` asks for the volume
    // label alone.
    virtual dos_codes::Status list(const Names &dir, bool label, std::unique_ptr<Listing> *out) = 0;
    virtual dos_codes::Status get_attr(const Names &dir, const std::string &name, uint8_t *attr) = 0;
    virtual dos_codes::Status set_attr(const Names &dir, const std::string &name, uint8_t attr) = 0;
    // Mode 0 reading, 1 writing, 2 both.
    virtual dos_codes::Status open(const Names &dir, const std::string &name, int mode,
                             std::unique_ptr<File> *out) = 0;
    // `typed` is the name with the case it was typed in, for kinds that keep it.
    // `only_new` (5Bh) answers FILE_EXISTS where an entry has the name, so
    // of two programs creating one file only one makes it.
    virtual dos_codes::Status create(const Names &dir, const std::string &name, const std::string &typed,
                               uint8_t attr, bool only_new, std::unique_ptr<File> *out) = 0;
    virtual bool space(Space *out) = 0;

    // Where on the host the drive's root lies, as a real path, for a kind
    // that is a host directory; "" for one that is not. Start-up makes
    // current the drive whose root holds the starting directory.
    virtual std::string host_root() const = 0;
    // The DOS names of a host directory given by its path below host_root(),
    // or false when some component has no DOS view.
    virtual bool dos_names_of(const std::string &rel, Names *out) = 0;
};

}  // namespace dos_kind
