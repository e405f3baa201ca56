// The file allocation table: read once, kept in memory, and written back
// sector by sector to every copy (with FAT32's free-cluster hint) when the
// machine allocates or frees.
#pragma once

#include "boot.h"
#include "image.h"
#include "status.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fat {

class Table {
public:
    bool load(const Window &window, const Geometry &g, std::string *why);

    uint32_t get(uint32_t cluster) const;
    void set(uint32_t cluster, uint32_t value);
    uint32_t end_mark() const;
    bool is_end(uint32_t value) const;

    // The clusters of a chain, in order. A chain that loops, leaves the
    // volume or the image, or runs into a free or bad cluster is damaged.
    Status chain(uint32_t first, std::vector<uint32_t> *out) const;

    // Free clusters the image holds, counted from the table on first use
    // and kept up to date by take() and release().
    uint32_t free_count();
    // A free cluster, marked as the end of a chain in memory, or 0.
    uint32_t take();
    void release(uint32_t cluster);

    // Writes every changed sector to every copy, then the FSInfo hint.
    bool flush(Window &window);

private:
    void mark(uint64_t byte);
    bool write_fsinfo(Window &window);

    Geometry g_;
    std::vector<uint8_t> bytes_;
    std::set<uint32_t> dirty_;  // sectors of the table, from its start
    bool counted_ = false;
    uint32_t free_ = 0;
    uint32_t next_ = 2;
};

}  // namespace fat
