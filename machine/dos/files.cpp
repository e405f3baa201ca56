// DOS file handles over host descriptors: create, open, close and the
// directory date and time of an open file.
#include "attrib.h"
#include "cp437.h"
#include "drives.h"
#include "found.h"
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

// A file opened for reading alone, by a search's find of it, is opened on
// the host only if something needs a descriptor: a date read or set goes by
// its name in the directory the search holds open, one system call where an
// open, a call and a close would be three.
struct Unopened {
    std::shared_ptr<const dos_found::Dir> dir;
    std::string host_name;
};

struct Handles {
    std::array<UniqueFd, kLastHandle + 1> fds;
    std::array<Unopened, kLastHandle + 1> unopened;

    bool used(int h) const { return fds[h] || unopened[h].dir; }
};

Handles &handles()
{
    static Handles h;
    return h;
}

Status take_handle(UniqueFd fd, CpuRegs &r)
{
    Handles &hs = handles();
    for (int h = kFirstHandle; h <= kLastHandle; h++) {
        if (!hs.used(h)) {
            hs.fds[h] = std::move(fd);
            r.ax = static_cast<uint16_t>(h);
            return OK;
        }
    }
    return TOO_MANY_OPEN;
}

Status take_unopened(Unopened file, CpuRegs &r)
{
    Handles &hs = handles();
    for (int h = kFirstHandle; h <= kLastHandle; h++) {
        if (!hs.used(h)) {
            hs.unopened[h] = std::move(file);
            r.ax = static_cast<uint16_t>(h);
            return OK;
        }
    }
    return TOO_MANY_OPEN;
}

// Whether the host would let this process open the file for reading: root,
// or its owner with the owner's read bit. Anyone else is answered by a real
// open.
bool surely_readable(const struct stat &st)
{
    static const uid_t euid = geteuid();
    return euid == 0 || (st.st_uid == euid && (st.st_mode & S_IRUSR));
}

bool free_handle_left()
{
    for (int h = kFirstHandle; h <= kLastHandle; h++) {
        if (!handles().used(h)) return true;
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
    dos_found::forget();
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

// Opens the file a search has just handed out, from what the search read:
// false when the name is not that file's.
bool open_found(CpuRegs &r, uint8_t mode, Status *status)
{
    static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    std::string text;
    dos_drives::Path path;
    if (!dos_memory::read_string(r.ds, r.dx, 127, &text) ||
        dos_drives::parse(text.c_str(), &path) != OK || path.last.empty())
        return false;
    const dos_found::Entry *f = dos_found::named(path.drive->letter, path.dir, path.last);
    if (f == nullptr) return false;
    if (!S_ISREG(f->st.st_mode) ||
        (mode != 0 && (dos_attrib::of(f->stored, f->host_name, f->st) & dos_attrib::READONLY))) {
        *status = ACCESS_DENIED;
        return true;
    }
    if (!free_handle_left()) {
        *status = TOO_MANY_OPEN;
        return true;
    }
    if (mode == 0 && surely_readable(f->st)) {
        *status = take_unopened(Unopened{f->dir, f->host_name}, r);
        return true;
    }
    UniqueFd fd(openat(f->dir->fd(), f->host_name.c_str(),
                       kFlags[mode] | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Opened for writing, the file will change: what the find read is old.
    if (mode != 0) dos_found::forget();
    *status = fd ? take_handle(std::move(fd), r) : Status{ACCESS_DENIED};
    return true;
}

Status open(CpuRegs &r)
{
    uint8_t mode = static_cast<uint8_t>(r.ax);
    if (mode > 2) return INVALID_ACCESS;
    Status found_status;
    if (open_found(r, mode, &found_status)) return found_status;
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
    if (h > kLastHandle || !handles().used(h)) return INVALID_HANDLE;
    handles().fds[h].reset();
    handles().unopened[h] = Unopened{};
    return OK;
}

Status file_time(CpuRegs &r)
{
    int h = r.bx;
    if (h < kFirstHandle || h > kLastHandle || !handles().used(h)) return INVALID_HANDLE;
    int fd = handles().fds[h].get();
    const Unopened &u = handles().unopened[h];
    uint8_t sub = static_cast<uint8_t>(r.ax);
    if (sub == 0) {
        struct stat st;
        int err = u.dir ? fstatat(u.dir->fd(), u.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                        : fstat(fd, &st);
        if (err != 0) return ACCESS_DENIED;
        dos_stamp::pack(st.st_mtim.tv_sec, &r.dx, &r.cx);
        return OK;
    }
    if (sub != 1) return INVALID_FUNCTION;
    // Opening for reading is enough to re-date a file, as on DOS.
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = dos_stamp::unpack(r.dx, r.cx);
    times[1].tv_nsec = 0;
    int err = u.dir ? utimensat(u.dir->fd(), u.host_name.c_str(), times, AT_SYMLINK_NOFOLLOW)
                    : futimens(fd, times);
    return err == 0 ? OK : ACCESS_DENIED;
}

}  // namespace dos
