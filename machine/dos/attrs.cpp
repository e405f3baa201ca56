// Get and set file attributes (4300h, 4301h).
#include "attrib.h"
#include "drives.h"
#include "found.h"
#include "memory.h"
#include "services.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace dos {

Status attributes(CpuRegs &r)
{
    uint8_t sub = static_cast<uint8_t>(r.ax);
    if (sub > 1) return INVALID_FUNCTION;
    std::string text;
    if (!dos_memory::read_string(r.ds, r.dx, 127, &text)) return PATH_NOT_FOUND;
    dos_drives::Path path;
    Status st = dos_drives::parse(text.c_str(), &path);
    if (st != OK) return st;
    if (path.last.empty() || path.last.find_first_of("?*") != std::string::npos)
        return FILE_NOT_FOUND;

    // The file a search has just handed out: its directory is open and its
    // status and stored attribute were read a moment ago.
    if (const dos_found::Entry *f = dos_found::named(path.drive->letter, path.dir, path.last)) {
        if (sub == 0) {
            r.cx = dos_attrib::of(f->stored, f->host_name, f->st);
            return OK;
        }
        if (r.cx & 0xFF00) return ACCESS_DENIED;
        st = dos_attrib::set(f->dir->fd(), f->host_name, f->st, static_cast<uint8_t>(r.cx),
                             f->stored);
        dos_found::forget();
        return st;
    }

    st = dos_drives::open_dir(*path.drive, path.dir, &path.dirfd);
    if (st != OK) return st;
    std::shared_ptr<const dos_listing::Listing> keep;
    const dos_listing::Entry *e = dos_listing::lookup(path.dirfd.get(), path.last, &keep);
    struct stat sb;
    if (e == nullptr ||
        fstatat(path.dirfd.get(), e->host_name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
        return FILE_NOT_FOUND;
    if (sub == 0) {
        dos_attrib::Stored stored = dos_attrib::read_stored(path.dirfd.get(), e->host_name);
        r.cx = dos_attrib::of(stored, e->host_name, sb);
        return OK;
    }
    if (r.cx & 0xFF00) return ACCESS_DENIED;
    return dos_attrib::set(path.dirfd.get(), e->host_name, sb, static_cast<uint8_t>(r.cx));
}

}  // namespace dos
