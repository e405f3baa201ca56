// Drives and their current directories (19h, 3Bh, 47h) and disk space (36h,
// 7303h).
#include "drives.h"
#include "../drives/kind.h"
#include "memory.h"
#include "services.h"

#include <cstring>
#include <string>

namespace dos {

uint8_t current_drive()
{
    return static_cast<uint8_t>(dos_drives::current());
}

Status chdir(CpuRegs &r)
{
    std::string text;
    if (!dos_memory::read_string(r.ds, r.dx, 127, &text) || text.empty()) return PATH_NOT_FOUND;
    dos_drives::Path path;
    Status st = dos_drives::resolve_dir(text.c_str(), &path);
    if (st != OK) return st;
    if (dos_drives::join(path.dir).size() > dos_drives::MAX_DOS_PATH) return PATH_NOT_FOUND;
    path.drive->cwd = path.dir;
    path.drive->cwd_lost = false;
    path.drive->parsed = false;
    return OK;
}

Status get_cwd(CpuRegs &r)
{
    int number = (r.dx & 0xFF) == 0 ? dos_drives::current() : (r.dx & 0xFF) - 1;
    dos_drives::Drive *d = dos_drives::drive(number);
    if (d == nullptr) return INVALID_DRIVE;
    if (d->cwd_lost) return PATH_NOT_FOUND;
    uint8_t *buf = dos_memory::at(r.ds, r.si);
    if (buf == nullptr) return INVALID_FUNCTION;
    std::string text = dos_drives::join(d->cwd);
    // The current directory never grows past what DOS allows; chdir sees to it.
    size_t n = text.size();
    if (n > static_cast<size_t>(dos_drives::MAX_DOS_PATH)) n = dos_drives::MAX_DOS_PATH;
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    r.ax = 0x0100;
    return OK;
}

namespace {

// A drive's geometry, as both free-space calls give it. A disk with sizes
// of its own (a FAT image) gives those, in 36h while its counts fit 16 bits
// and in 7303h always. Otherwise: sectors of 512 bytes; the cluster is the
// smallest power of two of them that keeps the cluster count within 16
// bits, and available clusters are counted in that same size, so the
// figures stay true to within a cluster. A disk past what 32768 such
// sectors a cluster can count (1 TiB) gets larger sectors instead of a
// false total, up to 32768 bytes (64 TiB).
struct Space {
    unsigned __int128 total = 0, avail = 0;  // bytes
    uint32_t sector = 512, sectors = 1;      // bytes a sector, sectors a cluster
    bool own = false;                        // the disk's own sizes, and its counts below
    uint64_t total_clusters = 0, avail_clusters = 0;

    unsigned __int128 cluster() const { return static_cast<unsigned __int128>(sector) * sectors; }
};

void scale(Space *s)
{
    s->own = false;
    s->sector = 512;
    s->sectors = 1;
    while (s->total / s->cluster() > 0xFFFF) {
        if (s->sectors < 32768) {
            s->sectors *= 2;
        } else if (s->sector < 32768) {
            s->sector *= 2;
        } else {
            break;
        }
    }
}

bool space_of(int number, Space *s)
{
    dos_drives::Drive *d = dos_drives::drive(number);
    dos_kind::Space k;
    if (d == nullptr || !d->kind->space(&k)) return false;
    s->total = k.total_bytes;
    s->avail = k.avail_bytes > k.total_bytes ? k.total_bytes : k.avail_bytes;
    if (k.exact) {
        s->own = true;
        s->sector = k.sector_bytes;
        s->sectors = k.cluster_sectors;
        s->total_clusters = k.total_clusters;
        s->avail_clusters = k.free_clusters;
        return true;
    }
    scale(s);
    return true;
}

}  // namespace

void disk_free(CpuRegs &r)
{
    int number = (r.dx & 0xFF) == 0 ? dos_drives::current() : (r.dx & 0xFF) - 1;
    Space s;
    if (!space_of(number, &s)) {
        r.ax = 0xFFFF;
        return;
    }
    if (s.own && s.total_clusters <= 0xFFFF && s.sector <= 0xFFFF && s.sectors <= 0xFFFF) {
        r.ax = static_cast<uint16_t>(s.sectors);
        r.bx = static_cast<uint16_t>(s.avail_clusters);
        r.cx = static_cast<uint16_t>(s.sector);
        r.dx = static_cast<uint16_t>(s.total_clusters);
        return;
    }
    if (s.own) scale(&s);
    // Past 64 TiB the 16-bit counts can only be capped.
    unsigned __int128 total_clusters = s.total / s.cluster();
    unsigned __int128 avail_clusters = s.avail / s.cluster();
    if (total_clusters > 0xFFFF) total_clusters = 0xFFFF;
    if (avail_clusters > total_clusters) avail_clusters = total_clusters;
    r.ax = static_cast<uint16_t>(s.sectors);
    r.bx = static_cast<uint16_t>(avail_clusters);
    r.cx = static_cast<uint16_t>(s.sector);
    r.dx = static_cast<uint16_t>(total_clusters);
}

namespace {

void put32(uint8_t *at, uint64_t value)
{
    uint32_t v = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The free-space call DOS 7 added for large drives: DS:DX the drive's root
// ("C:\\"), ES:DI a buffer of CX bytes for the 44-byte record. The disk's
// geometry is the one 36h gives; the counts are 32 bits wide, so they stay
// true past 64 TiB, where 36h caps them (the cluster grows again only past
// 4 Gi clusters).
Status ext_disk_free(CpuRegs &r)
{
    enum { kRecordSize = 44, kBadLength = 24 };
    std::string root;
    if (!dos_memory::read_string(r.ds, r.dx, 127, &root)) return PATH_NOT_FOUND;
    int number = dos_drives::current();
    if (root.size() >= 2 && root[1] == ':') {
        char letter = root[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        number = letter - 'A';
    } else if (!root.empty() && root != "\\") {
        return INVALID_DRIVE;
    }
    Space s;
    if (dos_drives::drive(number) == nullptr || !space_of(number, &s)) return INVALID_DRIVE;
    if (r.cx < kRecordSize) return kBadLength;
    uint8_t *out = dos_memory::at(r.es, r.di);
    if (out == nullptr) return INVALID_FUNCTION;
    uint64_t total_clusters = s.total_clusters, avail_clusters = s.avail_clusters;
    if (!s.own) {
        while (s.total / s.cluster() > 0xFFFFFFFFu && s.sectors < (1u << 31)) s.sectors *= 2;
        total_clusters = static_cast<uint64_t>(s.total / s.cluster());
        avail_clusters = static_cast<uint64_t>(s.avail / s.cluster());
    }
    std::memset(out, 0, kRecordSize);
    out[0] = kRecordSize;  // the record's size, a word; its version (offset 2) is 0
    put32(out + 4, s.sectors);
    put32(out + 8, s.sector);
    put32(out + 12, avail_clusters);
    put32(out + 16, total_clusters);
    put32(out + 20, static_cast<uint64_t>(s.avail / s.sector));
    put32(out + 24, static_cast<uint64_t>(s.total / s.sector));
    put32(out + 28, avail_clusters);
    put32(out + 32, total_clusters);
    return OK;
}

}  // namespace dos
