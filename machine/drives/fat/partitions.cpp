#include "partitions.h"

#include "boot.h"

#include <set>

namespace fat {
namespace {

constexpr int kMaxLogical = 256;  // a chain longer than this is a loop

bool is_extended(uint8_t type)
{
    return type == 0x05 || type == 0x0F || type == 0x85;
}

struct Slot {
    uint8_t type;
    uint64_t start, count;  // in table sectors
};

bool read_table(const Image &image, uint64_t offset, Slot slots[4])
{
    uint8_t s[512];
    if (!image.read(offset, s, sizeof s) || s[510] != 0x55 || s[511] != 0xAA) return false;
    for (int i = 0; i < 4; i++) {
        const uint8_t *e = s + 446 + 16 * i;
        slots[i] = Slot{e[4], le32(e + 8), le32(e + 12)};
    }
    return true;
}

// A partition that lies inside the image (a truncated image keeps the part
// that is there).
bool place(const Image &image, uint64_t start, uint64_t count, Partition *p)
{
    uint64_t unit = image.table_sector();
    if (count == 0 || start == 0 || start * unit >= image.size()) return false;
    p->offset = start * unit;
    p->size = count * unit;
    if (p->size > image.size() - p->offset) p->size = image.size() - p->offset;
    return true;
}

void read_logical(const Image &image, uint64_t ext_start, uint64_t ext_count,
                  std::vector<Partition> *out)
{
    uint64_t unit = image.table_sector();
    std::set<uint64_t> seen;
    uint64_t ebr = ext_start;
    int number = 5;
    while (number < 5 + kMaxLogical && seen.insert(ebr).second) {
        Slot slots[4];
        if (!read_table(image, ebr * unit, slots)) return;
        if (slots[0].type != 0) {
            // Linux numbers every logical drive the chain names, even one
            // that lies outside the image.
            Partition p;
            p.number = number++;
            p.type = slots[0].type;
            if (place(image, ebr + slots[0].start, slots[0].count, &p)) out->push_back(p);
        }
        if (!is_extended(slots[1].type) || slots[1].start == 0 || slots[1].start >= ext_count) return;
        ebr = ext_start + slots[1].start;
    }
}

}  // namespace

bool is_fat_type(uint8_t type)
{
    switch (type & 0xEF) {  // 11h to 1Eh are the hidden forms
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

std::vector<Partition> read_partitions(const Image &image)
{
    std::vector<Partition> out;
    Slot slots[4];
    if (!read_table(image, 0, slots)) return out;
    const Slot *extended = nullptr;
    for (int i = 0; i < 4; i++) {
        if (slots[i].type == 0) continue;
        // The extended partition keeps its number; it is only never a FAT one.
        if (is_extended(slots[i].type) && extended == nullptr) extended = &slots[i];
        Partition p;
        p.number = i + 1;
        p.type = slots[i].type;
        if (place(image, slots[i].start, slots[i].count, &p)) out.push_back(p);
    }
    if (extended != nullptr) read_logical(image, extended->start, extended->count, &out);
    return out;
}

}  // namespace fat
