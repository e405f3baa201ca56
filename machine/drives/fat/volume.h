// One FAT volume of an image: found (whole image or partition), checked,
// and the DOS-level operations on its directories and entries.
//
// Directories are read whole and kept while used (a few recent ones stay
// for the lookups that follow a find); the run holds the image's lock, so
// nothing else changes them meanwhile.
#pragma once

#include "boot.h"
#include "directory.h"
#include "image.h"
#include "status.h"
#include "table.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fat {

// An entry found by path: the directory that holds it and its slot.
struct Ref {
    std::shared_ptr<Dir> dir;
    uint32_t slot = 0;
    const Entry &entry() const { return *dir->at_slot(slot); }
};

struct Space {
    uint32_t sector_bytes, cluster_sectors;
    uint32_t total_clusters, free_clusters;
};

class Volume {
public:
    // The volume of `image`: partition `number` (1-4 primary, 5 and up
    // logical), or with 0 the image itself when sector 0 is a FAT boot
    // sector, else its first FAT partition.
    static std::unique_ptr<Volume> mount(std::shared_ptr<Image> image, int number, std::string *why);

    const Geometry &geometry() const { return g_; }
    bool writable() const { return window_.writable(); }
    // The image was cut short under the run: every call answers NOT_READY.
    bool gone() const { return window_.gone(); }
    Space space();

    // The directory named by DOS names from the root (already cut to 8.3).
    // A damaged one is named on stderr, once a run.
    Status open_dir(const std::vector<std::string> &names, std::shared_ptr<Dir> *out);
    // An entry of a directory; FILE_NOT_FOUND when there is none.
    Status lookup(const std::vector<std::string> &dir, const std::string &name, Ref *out);

    Status set_attr(const Ref &ref, uint8_t attr);
    Status set_stamp(const Ref &ref, uint16_t date, uint16_t time);
    // Makes an empty file (or empties an existing one, which must be a file
    // that is not read-only) with the attribute plus archive and the stamp.
    Status create(const std::vector<std::string> &dir, const std::string &name, uint8_t attr,
                  uint16_t date, uint16_t time, Ref *out);

private:
    Volume() = default;
    Status dir_at(uint32_t cluster, std::shared_ptr<Dir> *out, Damage *why);
    void keep_recent(const std::shared_ptr<Dir> &dir);
    uint32_t root_key() const { return g_.bits == 32 ? g_.root_cluster : 0; }
    Status grow(Dir &dir);
    Status truncate(const Ref &ref, uint8_t attr, uint16_t date, uint16_t time);
    Status free_chain(uint32_t first, uint64_t count);
    // What a call answers when a write or read did not go through.
    Status failed() const { return gone() ? NOT_READY : ACCESS_DENIED; }
    void report(const std::vector<std::string> &names, size_t depth, const char *why);

    std::string label_;  // the image, and the partition where one was named
    Window window_;
    Geometry g_;
    Table table_;
    std::map<uint32_t, std::weak_ptr<Dir>> live_;   // one Dir per directory at a time
    std::deque<std::shared_ptr<Dir>> recent_;       // kept for the lookups after a find
    std::set<std::string> reported_;                // damaged directories already named
};

// Stored 11-byte form of a cut 8.3 name.
void stored_name(const std::string &name, uint8_t *raw);

}  // namespace fat
