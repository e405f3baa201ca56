// The file allocation table, read in windows as the work needs it: a FAT32
// volume of small clusters has a table of a gigabyte, of which a walk
// touches a few windows. Changed sectors are written back to every copy
// (with FAT32's free-cluster hint) when the machine allocates or frees.
#pragma once

#include "boot.h"
#include "image.h"
#include "status.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fat {

// Why a chain cannot be followed.
enum class Damage {
    NONE,
    LOOPS,       // it comes back to a cluster it has passed
    LEAVES,      // it names a cluster outside the volume or past the image's end
    ENDS_EARLY,  // it runs into a free or bad cluster
    TOO_LONG,    // longer than the caller allows (a directory past DOS's limit)
    UNREAD,      // the disk could not be read there
};

const char *damage_text(Damage d);

class Table {
public:
    // Checks that the table can be read; nothing more is read until used.
    bool load(const Window &window, const Geometry &g, std::string *why);

    uint32_t get(uint32_t cluster);
    void set(uint32_t cluster, uint32_t value);
    uint32_t end_mark() const;
    bool is_end(uint32_t value) const;

    // The clusters of a chain, in order, at most `most` of them. A chain
    // that loops, leaves the volume or the image, or runs into a free or
    // bad cluster is damaged.
    Status chain(uint32_t first, uint64_t most, std::vector<uint32_t> *out, Damage *why = nullptr);
    // The same checks, keeping nothing but the count: a file's chain may be
    // millions of clusters long.
    Status measure(uint32_t first, uint64_t *count, Damage *why = nullptr);

    // Free clusters the image holds, counted from the table on first use
    // and kept up to date by take() and release().
    uint32_t free_count();
    // A free cluster, marked as the end of a chain in memory, or 0.
    uint32_t take();
    void release(uint32_t cluster);

    // Whether the volume keeps a free-cluster hint (FAT32's FSInfo).
    bool has_hint() const;
    // Writes the hint as the count stands, plus `about_to_free` clusters
    // that no entry names any more (nothing where there is no hint).
    bool write_hint(uint32_t about_to_free = 0);
    // Writes every changed sector to the first copy, then to each other
    // copy, so that the copies differ only where the first is ahead.
    bool flush();
    // Windows holding changes not yet written.
    size_t dirty_windows() const { return dirty_count_; }

private:
    struct Piece {
        std::vector<uint8_t> bytes;
        std::set<uint32_t> dirty;  // sectors of this window, from its start
        uint64_t used = 0;
    };

    Piece *piece(uint64_t byte);
    uint8_t *at(uint64_t byte, size_t n, bool change);
    bool read_range(uint64_t first, uint64_t n, uint8_t *out);
    uint32_t value_in(const uint8_t *bytes, uint64_t base, uint32_t cluster) const;
    Status follow(uint32_t first, uint64_t most, std::vector<uint32_t> *out, uint64_t *count,
                  Damage *why);

    Window window_;
    Geometry g_;
    uint64_t bytes_ = 0;         // of the table that entries of the volume's clusters fill
    uint64_t window_bytes_ = 0;  // one window; FAT12's whole table, whose entries straddle bytes
    std::map<uint64_t, Piece> pieces_;  // by window number
    size_t dirty_count_ = 0;
    uint64_t clock_ = 0;
    bool counted_ = false;
    uint32_t free_ = 0;
    uint32_t next_ = 2;
};

}  // namespace fat
