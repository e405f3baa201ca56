// Get and set file attributes (4300h, 4301h).
#include "drives.h"
#include "../drives/kind.h"
#include "memory.h"
#include "names.h"
#include "services.h"

namespace dos {

Status attributes(CpuRegs &r)
{
    uint8_t sub = static_cast<uint8_t>(r.ax);
    if (sub > 1) return INVALID_FUNCTION;
    // A tool asks this of every file of a walk, one after the other on the
    // program's thread: the path's parts are kept from one call to the next,
    // so that their storage is made once rather than each time. The text is
    // taken apart where the program keeps it, as DOS reads it; nothing else
    // runs while it is.
    static dos_drives::Path path;
    const char *text = dos_memory::string_at(r.ds, r.dx, 127);
    if (text == nullptr) return PATH_NOT_FOUND;
    Status st = dos_drives::resolve(text, &path);
    if (st != OK) return st;
    if (path.last.empty() || dos_names::has_wildcard(path.last)) return FILE_NOT_FOUND;
    dos_kind::Drive &drive = *path.drive->kind;
    uint8_t attr = 0;
    if (sub == 0 || (r.cx & 0xFF00)) {
        st = drive.get_attr(path.dir, path.last, &attr);
        if (st != OK) return st;
        if (sub == 0) {
            r.cx = attr;
            return OK;
        }
        return ACCESS_DENIED;  // no attribute byte holds bits above 7
    }
    return drive.set_attr(path.dir, path.last, static_cast<uint8_t>(r.cx));
}

}  // namespace dos
