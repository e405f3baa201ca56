/*
 * Checks the parameter block at the start of a FAT volume and works out from it where the FAT, the
 * root directory and cluster 2 begin. Sizes are checked before they serve as divisors or are
 * subtracted. The result is built in a local copy and handed over after the last check, so a
 * refusal leaves the caller's Geometry as it was and puts the reason in why.
 */
#include "boot.h"

namespace fat {
namespace {

bool power_of_two(uint32_t v)
{
    // v - 1 flips the lowest set bit and those below it, so the AND is zero when v has one bit
    // set; zero itself has to be excluded apart.
    return v != 0 && (v & (v - 1)) == 0;
}

bool refuse(std::string *why, const char *text)
{
    *why = text;
    return false;
}

}  // namespace

bool read_boot_sector(const uint8_t *s, uint64_t available, Geometry *g, std::string *why)
{
    Geometry out;
    out.sector_bytes = le16(s + 11);
    out.cluster_sectors = s[13];
    uint32_t reserved = le16(s + 14);
    out.fats = s[16];
    out.root_entries = le16(s + 17);
    uint32_t total16 = le16(s + 19);
    uint32_t fat16 = le16(s + 22);
    uint32_t total32 = le32(s + 32);

    if (!power_of_two(out.sector_bytes) || out.sector_bytes < 512 || out.sector_bytes > 4096)
        return refuse(why, "bytes per sector is not 512 to 4096");
    if (!power_of_two(out.cluster_sectors)) return refuse(why, "sectors per cluster is not a power of two");
    if (reserved == 0) return refuse(why, "no reserved sector");
    if (out.fats == 0) return refuse(why, "no FAT");
    // The FAT type follows from the FAT size field alone, never from the
    // type text a formatter may have left.
    bool fat32 = fat16 == 0;
    out.fat_sectors = fat32 ? le32(s + 36) : fat16;
    if (out.fat_sectors == 0) return refuse(why, "no FAT");
    out.total_sectors = total16 != 0 ? total16 : total32;
    if (out.total_sectors == 0) return refuse(why, "no sectors");
    if (fat32) {
        out.root_entries = 0;
        out.root_cluster = le32(s + 44);
        out.fsinfo_sector = le16(s + 48);
        if (out.fsinfo_sector == 0xFFFF || out.fsinfo_sector >= reserved) out.fsinfo_sector = 0;
        out.volume_id = le32(s + 67);
    } else {
        if (out.root_entries == 0) return refuse(why, "no root directory entries");
        out.volume_id = le32(s + 39);
    }

    uint64_t bps = out.sector_bytes;
    // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512. FAT32 has 0
    // entries here and so no fixed root area.
    uint64_t root_sectors = (static_cast<uint64_t>(out.root_entries) * 32 + bps - 1) / bps;
    uint64_t fat_area = static_cast<uint64_t>(out.fats) * out.fat_sectors;
    uint64_t data_sector = reserved + fat_area + root_sectors;
    // Must come before the subtraction below, which is unsigned and would wrap.
    if (data_sector >= out.total_sectors) return refuse(why, "no room for data");
    uint64_t clusters = (out.total_sectors - data_sector) / out.cluster_sectors;
    if (clusters == 0) return refuse(why, "no data clusters");
    if (fat32 && clusters > 0x0FFFFFF5) return refuse(why, "more clusters than FAT32 counts");
    // 0xFFF4 clusters end at number 0xFFF5, below the bad-cluster mark 0xFFF7.
    if (!fat32 && clusters > 0xFFF4) return refuse(why, "more clusters than FAT16 counts");
    out.bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    out.clusters = static_cast<uint32_t>(clusters);
    // Nine sectors of 512 bytes hold 3072 entries of 12 bits, enough for 2847 clusters plus the
    // two entries that stand for no cluster.
    uint64_t entries = static_cast<uint64_t>(out.fat_sectors) * bps * 8 / static_cast<uint64_t>(out.bits);
    if (entries < clusters + 2) return refuse(why, "the FAT is too small for the clusters");
    if (fat32 && !out.in_volume(out.root_cluster)) return refuse(why, "the root cluster is out of range");

    out.cluster_bytes = out.sector_bytes * out.cluster_sectors;
    out.fat_offset = reserved * bps;
    out.root_offset = (reserved + fat_area) * bps;
    out.data_offset = data_sector * bps;
    if (out.data_offset > available) return refuse(why, "the FAT or the root directory leaves the image");
    // A cluster cut off by the image's end is not counted. A short image is still accepted, with
    // present below clusters.
    uint64_t whole = (available - out.data_offset) / out.cluster_bytes;
    out.present = static_cast<uint32_t>(whole < clusters ? whole : clusters);
    if (fat32 && !out.readable(out.root_cluster)) return refuse(why, "the root directory leaves the image");
    *g = out;
    return true;
}

}  // namespace fat
