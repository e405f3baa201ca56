// The image reader on a small generated FAT volume that the input patches:
// the first byte picks the volume (FAT12, FAT32 with few clusters, or FAT12
// inside a partition table), then every three bytes put one byte at an
// offset (16 bits, little-endian). The boot sector, the partition table,
// the FAT and the directories are read, every directory is walked and a
// few changes are made, as a tool would make them.
#include "drives/fat/boot.h"
#include "drives/fat/volume.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fat::put16;
using fat::put32;

void entry(uint8_t *slot, const char *name11, uint8_t attr, uint32_t cluster, uint32_t size)
{
    std::memcpy(slot, name11, 11);
    slot[11] = attr;
    put16(slot + 20, cluster >> 16);
    put16(slot + 22, 0x6000);
    put16(slot + 24, 0x5021);
    put16(slot + 26, cluster & 0xFFFF);
    put32(slot + 28, size);
}

void bpb(uint8_t *s, uint16_t reserved, uint16_t root_entries, uint16_t total, uint16_t fat16)
{
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    put16(s + 11, 512);
    s[13] = 1;
    put16(s + 14, reserved);
    s[16] = 2;
    put16(s + 17, root_entries);
    put16(s + 19, total);
    s[21] = 0xF8;
    put16(s + 22, fat16);
    s[510] = 0x55;
    s[511] = 0xAA;
}

// 128 sectors: boot, two one-sector FATs, a 32-entry root, data from 5.
std::vector<uint8_t> fat12()
{
    std::vector<uint8_t> img(128 * 512, 0);
    bpb(img.data(), 1, 32, 128, 1);
    for (int copy = 0; copy < 2; copy++) {
        uint8_t *f = &img[512 + copy * 512];
        // clusters 2 (SUB), 3 -> 4 (FILE.TXT), 5 (INNER.DAT)
        const uint8_t fat[] = {0xF8, 0xFF, 0xFF, 0xFF, 0x4F, 0x00, 0xFF, 0xFF, 0xFF};
        std::memcpy(f, fat, sizeof fat);
    }
    uint8_t *root = &img[3 * 512];
    entry(root, "VOLUME  LBL", 0x08, 0, 0);
    entry(root + 32, "SUB        ", 0x10, 2, 0);
    root[64] = 'A';
    root[64 + 11] = 0x0F;  // a long-name slot
    entry(root + 96, "FILE    TXT", 0x20, 3, 700);
    entry(root + 128, "\xE5OLD    TXT", 0x20, 0, 0);
    uint8_t *sub = &img[5 * 512];
    entry(sub, ".          ", 0x10, 2, 0);
    entry(sub + 32, "..         ", 0x10, 0, 0);
    entry(sub + 64, "INNER   DAT", 0x21, 5, 10);
    return img;
}

// FAT32 of 100 one-sector clusters: boot, FSInfo, two one-sector FATs.
std::vector<uint8_t> fat32()
{
    std::vector<uint8_t> img(104 * 512, 0);
    uint8_t *s = img.data();
    bpb(s, 2, 0, 104, 0);
    put32(s + 36, 1);
    put32(s + 44, 2);
    put16(s + 48, 1);
    uint8_t *info = &img[512];
    put32(info, 0x41615252);
    put32(info + 484, 0x61417272);
    put32(info + 488, 0xFFFFFFFF);
    put32(info + 508, 0xAA550000);
    for (int copy = 0; copy < 2; copy++) {
        uint8_t *f = &img[(2 + copy) * 512];
        put32(f, 0x0FFFFFF8);
        put32(f + 4, 0x0FFFFFFF);
        put32(f + 8, 0x0FFFFFFF);   // root
        put32(f + 12, 0x0FFFFFFF);  // SUB
    }
    entry(&img[4 * 512], "SUB        ", 0x10, 3, 0);
    entry(&img[5 * 512], ".          ", 0x10, 3, 0);
    entry(&img[5 * 512 + 32], "..         ", 0x10, 0, 0);
    return img;
}

std::vector<uint8_t> partitioned()
{
    std::vector<uint8_t> vol = fat12();
    std::vector<uint8_t> img(512, 0);
    uint8_t *e = &img[446];
    e[4] = 0x01;
    put32(e + 8, 1);
    put32(e + 12, 128);
    e = &img[446 + 16];
    e[4] = 0x05;  // an extended partition whose chain is the patches' to make
    put32(e + 8, 129);
    put32(e + 12, 8);
    img[510] = 0x55;
    img[511] = 0xAA;
    img.insert(img.end(), vol.begin(), vol.end());
    img.resize(img.size() + 8 * 512, 0);
    return img;
}

void walk(fat::Volume &v, std::vector<std::string> &path, int depth)
{
    std::shared_ptr<fat::Dir> d;
    if (v.open_dir(path, &d) != fat::OK) return;
    std::vector<fat::Entry> entries = d->entries();
    for (const fat::Entry &e : entries) {
        if (e.name == "." || e.name == ".." || (e.attr & fat::ATTR_VOLUME)) continue;
        fat::Ref ref;
        if (v.lookup(path, e.name, &ref) != fat::OK) continue;
        v.set_attr(ref, static_cast<uint8_t>(e.attr ^ fat::ATTR_ARCHIVE));
        if (e.attr & fat::ATTR_DIRECTORY) {
            if (depth < 6) {
                path.push_back(e.name);
                walk(v, path, depth + 1);
                path.pop_back();
            }
        } else {
            v.set_stamp(ref, 0x5021, 0);
            v.create(path, e.name, 0, 0x5021, 0, &ref);
        }
    }
    fat::Ref ref;
    v.create(path, "NEW.DAT", 0, 0x5021, 0, &ref);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    std::vector<uint8_t> img = data[0] % 3 == 0 ? fat12() : data[0] % 3 == 1 ? fat32() : partitioned();
    for (size_t i = 1; i + 3 <= size; i += 3) {
        size_t at = static_cast<size_t>(data[i] | data[i + 1] << 8) % img.size();
        img[at] = data[i + 2];
    }
    int fd = memfd_create("fat-image", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, img.data(), img.size()) == static_cast<ssize_t>(img.size())) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        std::string why;
        bool fatal = false;
        auto image = fat::Image::open(path, &why, &fatal);
        if (image) {
            for (int number : {0, 1, 5}) {
                auto volume = fat::Volume::mount(image, number, &why);
                if (!volume) continue;
                volume->space();
                std::vector<std::string> path_names;
                walk(*volume, path_names, 0);
                volume->space();
            }
        }
    }
    close(fd);
    return 0;
}
