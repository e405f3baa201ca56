// DOS file handles over host descriptors: create, open, close and the
// directory date and time of an open file.
#include "attrib.h"
#include "cp437.h"
#include "drives.h"
#include "memory.h"
#include "names.h"
#include "services.h"
#include "stamps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

namespace dos {
namespace {

constexpr int kFirstHandle = 5;   // 0 to 4 are the standard handles
constexpr int kLastHandle = 19;   // twenty handles in all, as DOS gives a program

struct Handles {
    std::array<UniqueFd, kLastHandle + 1> fds;
};

Handles &handles()
{
    static Handles h;
    return h;
}

Status take_handle(UniqueFd fd, CpuRegs &r)
{
    auto &fds = handles().fds;
    for (int h = kFirstHandle; h <= kLastHandle; h++) {
        if (!fds[h]) {
            fds[h] = std::move(fd);
            r.ax = static_cast<uint16_t>(h);
            return OK;
        }
    }
    return TOO_MANY_OPEN;
}

bool free_handle_left()
{
    for (int h = kFirstHandle; h <= kLastHandle; h++) {
        if (!handles().fds[h]) return true;
    }
    return false;
}

struct Target {
    dos_drives::Path path;
    const dos_listing::Entry *entry = nullptr;
    std::shared_ptr<const dos_listing::Listing> keep;
    struct stat st {};
};

Status find_target(const CpuRegs &r, Target *t)
{
    std::string text;
    if (!dos_memory::read_string(r.ds, r.dx, 127, &text)) return PATH_NOT_FOUND;
    Status st = dos_drives::resolve(text.c_str(), &t->path);
    if (st != OK) return st;
    if (t->path.last.empty() || t->path.last.find_first_of("?*") != std::string::npos)
        return FILE_NOT_FOUND;
    t->entry = dos_listing::lookup(t->path.dirfd.get(), t->path.last, &t->keep);
    if (t->entry != nullptr &&
        fstatat(t->path.dirfd.get(), t->entry->host_name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) != 0)
        t->entry = nullptr;
    return OK;
}

bool readonly(const Target &t)
{
    dos_attrib::Stored stored = dos_attrib::read_stored(t.path.dirfd.get(), t.entry->host_name);
    return dos_attrib::of(stored, t.entry->host_name, t.st) & dos_attrib::READONLY;
}

bool unreadable(const Target &t)
{
    return dos_attrib::read_stored(t.path.dirfd.get(), t.entry->host_name).unreadable;
}

void stamp_now(int fd)
{
    timespec times[2] = {dos_stamp::now(), dos_stamp::now()};
    futimens(fd, times);
}

}  // namespace

Status create(CpuRegs &r)
{
    Target t;
    Status st = find_target(r, &t);
    if (st == FILE_NOT_FOUND) return PATH_NOT_FOUND;
    if (st != OK) return st;
    if (!free_handle_left()) return TOO_MANY_OPEN;
    int dirfd = t.path.dirfd.get();
    std::string host_name;
    UniqueFd fd;
    if (t.entry != nullptr) {
        // DOS, not the host, says no: a process running as root would be let
        // through a read-only file's permission bits. A file whose stored
        // attribute cannot be read is not cut either, since its new attribute
        // could not be written without losing what is stored.
        if (!S_ISREG(t.st.st_mode) || readonly(t) || unreadable(t)) return ACCESS_DENIED;
        host_name = t.entry->host_name;
        fd.reset(openat(dirfd, host_name.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    } else {
        // The name reaches the host in UTF-8, and only a name that the
        // listing will show again as the one typed is made: one DOS cannot
        // hold (".DAT") would be found under some other name, or none.
        host_name = cp437::to_utf8(t.path.last_typed);
        if (dos_names::as_83(host_name) != t.path.last) return PATH_NOT_FOUND;
        fd.reset(openat(dirfd, host_name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        dos_listing::invalidate(dirfd);
    }
    if (!fd) return ACCESS_DENIED;
    stamp_now(fd.get());
    dos_attrib::set_created(dirfd, host_name, fd.get(), static_cast<uint8_t>(r.cx));
    return take_handle(std::move(fd), r);
}

Status open(CpuRegs &r)
{
    uint8_t mode = static_cast<uint8_t>(r.ax);
    if (mode > 2) return INVALID_ACCESS;
    Target t;
    Status st = find_target(r, &t);
    if (st != OK) return st;
    if (t.entry == nullptr) return FILE_NOT_FOUND;
    if (!S_ISREG(t.st.st_mode)) return ACCESS_DENIED;
    if (mode != 0 && readonly(t)) return ACCESS_DENIED;
    if (!free_handle_left()) return TOO_MANY_OPEN;
    static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    UniqueFd fd(openat(t.path.dirfd.get(), t.entry->host_name.c_str(),
                       kFlags[mode] | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return ACCESS_DENIED;
    return take_handle(std::move(fd), r);
}

Status close(CpuRegs &r)
{
    int h = r.bx;
    if (h < kFirstHandle) return h <= 4 ? OK : INVALID_HANDLE;
    if (h > kLastHandle || !handles().fds[h]) return INVALID_HANDLE;
    handles().fds[h].reset();
    return OK;
}

Status file_time(CpuRegs &r)
{
    int h = r.bx;
    if (h < kFirstHandle || h > kLastHandle || !handles().fds[h]) return INVALID_HANDLE;
    int fd = handles().fds[h].get();
    uint8_t sub = static_cast<uint8_t>(r.ax);
    if (sub == 0) {
        struct stat st;
        if (fstat(fd, &st) != 0) return ACCESS_DENIED;
        dos_stamp::pack(st.st_mtim.tv_sec, &r.dx, &r.cx);
        return OK;
    }
    if (sub != 1) return INVALID_FUNCTION;
    // Opening for reading is enough to re-date a file, as on DOS.
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = dos_stamp::unpack(r.dx, r.cx);
    times[1].tv_nsec = 0;
    return futimens(fd, times) == 0 ? OK : ACCESS_DENIED;
}

}  // namespace dos
