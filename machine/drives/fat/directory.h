// A directory as DOS sees it on a FAT disk: 32-byte slots in the fixed root
// of FAT12/16 or in a chain of clusters, read whole, in one read per run of
// adjacent clusters.
#pragma once

#include "boot.h"
#include "image.h"
#include "status.h"
#include "table.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace fat {

enum : uint8_t {
    ATTR_LONG_NAME = 0x0F,  // the attribute of a long-name slot
};

enum { SLOT = 32 };

// One short-name entry, as found.
struct Entry {
    uint32_t slot = 0;
    std::string name;   // "README.TXT", upper case; a label as "MY DISK" or "LONGLABE.L"
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t cluster = 0;
    uint32_t size = 0;
};

class Dir {
public:
    // The directory whose first cluster is `cluster`; 0 is the fixed root of
    // FAT12/16. `why` says what is wrong with a damaged one.
    static Status read(const Window &w, const Geometry &g, Table &t, uint32_t cluster,
                       std::shared_ptr<Dir> *out, Damage *why);

    uint32_t cluster() const { return cluster_; }
    // The entries up to the first end mark, deleted and long-name slots left out.
    const std::vector<Entry> &entries() const { return entries_; }
    // The entry with a shown name, or nullptr. Where a damaged directory
    // holds the name twice, the one a search handed out last.
    const Entry *find(const std::string &name) const;
    // A search has handed the entry out: the calls that follow by name mean
    // this one.
    void handed_out(const Entry &e);
    const Entry *at_slot(uint32_t slot) const;

    // The first slot free for a new entry, or -1 when the directory is full.
    long free_slot() const;
    uint32_t slots() const { return slot_count_; }
    bool fixed() const { return cluster_ == 0; }
    uint32_t last_cluster() const { return clusters_.empty() ? 0 : clusters_.back(); }

    // Puts 32 bytes into a slot, in memory and on the image: one write of
    // the sector that holds it.
    bool store(Window &w, uint32_t slot, const uint8_t *raw);
    // Adds a zeroed cluster (already written and linked) to the end.
    void extend(uint32_t cluster);
    const uint8_t *raw(uint32_t slot) const { return &bytes_[static_cast<size_t>(slot) * SLOT]; }

private:
    void parse();
    uint64_t slot_offset(uint32_t slot) const;

    const Geometry *g_ = nullptr;
    uint32_t cluster_ = 0;
    std::vector<uint32_t> clusters_;
    std::vector<uint8_t> bytes_;  // whole sectors
    uint32_t slot_count_ = 0;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;  // the first entry of each name
    std::unordered_map<uint32_t, size_t> by_slot_;
    std::set<std::string> twice_;                     // names that more than one entry has
    std::unordered_map<std::string, uint32_t> handed_;  // of those, the slot handed out last
};

// The shown form of an 11-byte stored name.
std::string shown_name(const uint8_t *raw);

// An entry's fields from its 32 bytes.
Entry parse_entry(const uint8_t *raw, int bits);

}  // namespace fat
