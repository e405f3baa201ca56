// Drives and their current directories (19h, 3Bh, 47h) and disk space (36h).
#include "drives.h"
#include "kind.h"
#include "memory.h"
#include "services.h"

#include <cstring>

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
    return OK;
}

Status get_cwd(CpuRegs &r)
{
    int number = (r.dx & 0xFF) == 0 ? dos_drives::current() : (r.dx & 0xFF) - 1;
    dos_drives::Drive *d = dos_drives::drive(number);
    if (d == nullptr) return INVALID_DRIVE;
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

// A disk whose own counts fit 16 bits (a FAT disk up to 65,535 clusters)
// reports its own sizes. Otherwise: sectors of 512 bytes; the cluster is the
// smallest power of two of them that keeps the cluster count within 16
// bits, and available clusters are counted in that same size, so the
// figures stay true to within a cluster. A disk past what 32768 such sectors
// a cluster can count (1 TiB) gets larger sectors instead of a false total.
void disk_free(CpuRegs &r)
{
    int number = (r.dx & 0xFF) == 0 ? dos_drives::current() : (r.dx & 0xFF) - 1;
    dos_drives::Drive *d = dos_drives::drive(number);
    dos_kind::Space space;
    if (d == nullptr || !d->kind->space(&space)) {
        r.ax = 0xFFFF;
        return;
    }
    if (space.exact && space.total_clusters <= 0xFFFF && space.cluster_sectors <= 0xFFFF &&
        space.sector_bytes <= 0xFFFF) {
        r.ax = static_cast<uint16_t>(space.cluster_sectors);
        r.bx = static_cast<uint16_t>(space.free_clusters);
        r.cx = static_cast<uint16_t>(space.sector_bytes);
        r.dx = static_cast<uint16_t>(space.total_clusters);
        return;
    }
    unsigned __int128 total = space.total_bytes;
    unsigned __int128 avail = space.avail_bytes;
    uint32_t sector = 512, sectors = 1;
    while (total / (static_cast<unsigned __int128>(sector) * sectors) > 0xFFFF) {
        if (sectors < 32768) {
            sectors *= 2;
        } else if (sector < 32768) {
            sector *= 2;
        } else {
            break;
        }
    }
    unsigned __int128 cluster = static_cast<unsigned __int128>(sector) * sectors;
    unsigned __int128 total_clusters = total / cluster;
    unsigned __int128 avail_clusters = avail / cluster;
    if (total_clusters > 0xFFFF) total_clusters = 0xFFFF;
    if (avail_clusters > total_clusters) avail_clusters = total_clusters;
    r.ax = static_cast<uint16_t>(sectors);
    r.bx = static_cast<uint16_t>(avail_clusters);
    r.cx = static_cast<uint16_t>(sector);
    r.dx = static_cast<uint16_t>(total_clusters);
}

}  // namespace dos
