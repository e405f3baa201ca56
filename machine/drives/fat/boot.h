// The boot sector's BIOS parameter block, checked, and the geometry of the
// volume it describes.
#pragma once

#include <cstdint>
#include <string>

namespace fat {

struct Geometry {
    int bits = 0;                    // 12, 16 or 32
    uint32_t sector_bytes = 0;
    uint32_t cluster_sectors = 0;
    uint32_t cluster_bytes = 0;
    uint32_t fats = 0;
    uint32_t fat_sectors = 0;        // of one copy
    uint64_t fat_offset = 0;         // of the first copy, in bytes from the volume's start
    uint64_t root_offset = 0;        // FAT12/16: the fixed root directory
    uint32_t root_entries = 0;       // FAT12/16
    uint32_t root_cluster = 0;       // FAT32
    uint32_t fsinfo_sector = 0;      // FAT32, 0 when there is none
    uint64_t data_offset = 0;        // cluster 2
    uint32_t clusters = 0;           // data clusters the boot sector describes
    uint32_t present = 0;            // of those, how many the image holds whole
    uint64_t total_sectors = 0;
    uint32_t volume_id = 0;

    // Cluster numbers 2 .. last() are the volume's.
    uint32_t last() const { return clusters + 1; }
    bool in_volume(uint32_t c) const { return c >= 2 && c <= last(); }
    // A cluster whose bytes lie inside the image.
    bool readable(uint32_t c) const { return c >= 2 && c < present + 2; }
    uint64_t cluster_offset(uint32_t c) const
    {
        return data_offset + static_cast<uint64_t>(c - 2) * cluster_bytes;
    }
};

// Reads the parameter block at the start of `sector` (at least 512 bytes)
// for a volume of which `available` bytes exist. False, with the reason,
// for anything the machine cannot trust.
bool read_boot_sector(const uint8_t *sector, uint64_t available, Geometry *out, std::string *why);

inline uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace fat
