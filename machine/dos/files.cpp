// DOS file handles: create, open, close and the directory date and time of
// an open file. The handle table is DOS's; what a handle holds is the
// drive's.
#include "drives.h"
#include "../drives/kind.h"
#include "memory.h"
#include "names.h"
#include "services.h"

#include <array>

namespace dos {
namespace {

constexpr int kFirstHandle = 5;   // 0 to 4 are the standard handles
constexpr int kLastHandle = 19;   // twenty handles in all, as DOS gives a program

struct Handles {
    // Indexed by the DOS handle number itself, so entries 0 to 4 exist but stay empty. A null
    // entry from 5 up is a free handle.
    std::array<std::unique_ptr<dos_kind::File>, kLastHandle + 1> files;
};

Handles &handles()
{
    static Handles h;
    return h;
}

// Takes over the file and gives it the lowest free handle, answered in AX: with 5 and 7 in use,
// the next file gets 6.
Status take_handle(std::unique_ptr<dos_kind::File> file, CpuRegs &r)
{
    auto &files = handles().files;
    for (int h = kFirstHandle; h <= kLastHandle; h++) {
        if (!files[h]) {
            files[h] = std::move(file);
            r.ax = static_cast<uint16_t>(h);
            return OK;
        }
    }
    // With the table full, the file just opened has no owner left, so it is closed here before the
    // error goes back.
    file->close();
    return TOO_MANY_OPEN;
}

bool free_handle_left()
{
    for (int h = kFirstHandle; h <= kLastHandle; h++) {
        if (!handles().files[h]) return true;
    }
    return false;
}

// The table keeps ownership; the pointer is good only until close() resets the entry. Handles 0 to
// 4 give nullptr, so lock and file_time answer INVALID_HANDLE for them.
dos_kind::File *handle(const CpuRegs &r)
{
    int h = r.bx;
    if (h < kFirstHandle || h > kLastHandle) return nullptr;
    return handles().files[h].get();
}

// The path at DS:DX, which must name a file (no wildcard).
Status find_target(const CpuRegs &r, dos_drives::Path *path)
{
    std::string text;
    if (!dos_memory::read_string(r.ds, r.dx, 127, &text)) return PATH_NOT_FOUND;
    Status st = dos_drives::resolve(text.c_str(), path);
    if (st != OK) return st;
    // The last component is empty for a path such as "C:\", which names a directory.
    if (path->last.empty() || dos_names::has_wildcard(path->last))
        return FILE_NOT_FOUND;
    return OK;
}

}  // namespace

namespace {

Status create_file(CpuRegs &r, bool only_new)
{
    dos_drives::Path path;
    Status st = find_target(r, &path);
    // For a create, an empty or wildcard name is reported as a bad path.
    if (st == FILE_NOT_FOUND) return PATH_NOT_FOUND;
    if (st != OK) return st;
    // Asked before the drive creates anything, so that a full table leaves the disk as it was.
    if (!free_handle_left()) return TOO_MANY_OPEN;
    std::unique_ptr<dos_kind::File> file;
    st = path.drive->kind->create(path.dir, path.last, path.typed(), static_cast<uint8_t>(r.cx),
                                  only_new, &file);
    if (st != OK) return st;
    return take_handle(std::move(file), r);
}

}  // namespace

Status create(CpuRegs &r)
{
    return create_file(r, false);
}

Status create_new(CpuRegs &r)
{
    return create_file(r, true);
}

Status open(CpuRegs &r)
{
    uint8_t mode = static_cast<uint8_t>(r.ax);
    // The whole of AL is compared, so 42h is refused just as 3 is.
    if (mode > 2) return INVALID_ACCESS;
    dos_drives::Path path;
    Status st = find_target(r, &path);
    if (st != OK) return st;
    std::unique_ptr<dos_kind::File> file;
    st = path.drive->kind->open(path.dir, path.last, mode, &file);
    if (st != OK) return st;
    return take_handle(std::move(file), r);
}

Status close(CpuRegs &r)
{
    int h = r.bx;
    // Closing a standard handle succeeds and changes nothing.
    if (h < kFirstHandle) return h <= 4 ? OK : INVALID_HANDLE;
    dos_kind::File *file = handle(r);
    if (file == nullptr) return INVALID_HANDLE;
    Status st = file->close();
    // The handle is freed even when the close failed; the caller still gets that status.
    handles().files[h].reset();
    return st;
}

// CX:DX the offset, SI:DI the length; AL 0 locks, 1 unlocks.
Status lock(CpuRegs &r)
{
    uint8_t sub = static_cast<uint8_t>(r.ax);
    if (sub > 1) return INVALID_FUNCTION;
    dos_kind::File *file = handle(r);
    if (file == nullptr) return INVALID_HANDLE;
    // CX = 1 and DX = 2 give offset 10002h. Widening CX before the shift keeps its top bit out of
    // a signed int.
    uint32_t offset = static_cast<uint32_t>(r.cx) << 16 | r.dx;
    uint32_t length = static_cast<uint32_t>(r.si) << 16 | r.di;
    return file->lock(offset, length, sub == 1);
}

Status file_time(CpuRegs &r)
{
    dos_kind::File *file = handle(r);
    if (file == nullptr) return INVALID_HANDLE;
    uint8_t sub = static_cast<uint8_t>(r.ax);
    // The date travels in DX and the time in CX, both ways.
    if (sub == 0) return file->get_time(&r.dx, &r.cx);
    if (sub != 1) return INVALID_FUNCTION;
    return file->set_time(r.dx, r.cx);
}

}  // namespace dos
