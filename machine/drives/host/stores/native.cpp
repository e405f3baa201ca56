#include "native.h"

#include "../fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace attr_store {
namespace {

using dos_codes::ATTR_ARCHIVE;
using dos_codes::ATTR_CHANGEABLE;
using dos_codes::ATTR_DIRECTORY;
using dos_codes::ATTR_READONLY;

Kind kind_of(const dos_attrib::Stored &stored)
{
    return static_cast<Kind>(stored.store);
}

// The permission bits of an entry, set without following a link that may
// have taken its place.
int chmod_entry(int dirfd, const std::string &name, mode_t mode)
{
    UniqueFd fd(openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
    return chmod(path, mode) == 0 ? 0 : errno;
}

// Where the store lets anyone change anything, the owner or one who may
// write the file may, as with user.DOSATTRIB.
bool may_change(int dirfd, const std::string &name, const struct stat &st)
{
    uid_t me = geteuid();
    if (me == 0 || me == st.st_uid) return true;
    return faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

dos_attrib::Stored read(Kind kind, int dirfd, const std::string &name)
{
    dos_attrib::Stored out;
    out.store = static_cast<uint8_t>(kind);
    uint32_t word = 0;
    if (get(kind, dirfd, name, &word) == 0) {
        out.present = true;
        out.attr = word;
    } else {
        out.unreadable = true;
    }
    return out;
}

uint8_t shown(const dos_attrib::Stored &stored, const struct stat &st)
{
    uint8_t attr = stored.present ? static_cast<uint8_t>(stored.attr & ATTR_CHANGEABLE) : 0;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) attr |= ATTR_READONLY;
    if (S_ISDIR(st.st_mode)) attr |= ATTR_DIRECTORY;
    return attr;
}

dos_codes::Status change(int dirfd, const std::string &name, const struct stat &st, uint8_t attr,
                   const dos_attrib::Stored &stored)
{
    Kind kind = kind_of(stored);
    uint8_t want = attr & ATTR_CHANGEABLE;
    uint8_t change = (shown(stored, st) & ATTR_CHANGEABLE) ^ want;
    if (change == 0) return dos_codes::OK;
    if (stored.unreadable) return dos_codes::ACCESS_DENIED;
    if (!checks_permission(kind) && !may_change(dirfd, name, st)) return dos_codes::ACCESS_DENIED;

    // Only the bits that change are rewritten: Windows' bits beside DOS's
    // stay as they were. Read-only that the mode alone gives is taken off by
    // giving the owner write permission.
    uint32_t word = (stored.attr & ~static_cast<uint32_t>(change)) | (want & change);
    mode_t mode = st.st_mode & 07777;
    bool give_write = (change & ATTR_READONLY) && !(want & ATTR_READONLY) && S_ISREG(st.st_mode) &&
                      !(mode & S_IWUSR);
    // A refusal may come after the write, from the read back: the old word
    // is written again either way.
    uint32_t kept = 0;
    if (put(kind, dirfd, name, word, &kept) != 0) {
        put(kind, dirfd, name, stored.attr, &kept);
        return dos_codes::ACCESS_DENIED;
    }
    // ntfs3 makes a file it clears read-only on mode 0777: it gets its own
    // mode back, with the owner's write bit. The FAT ioctl sets the mode
    // itself, from the mount's masks.
    if (rewrites_mode(kind) || (give_write && kind != Kind::FAT)) {
        mode_t back = (want & ATTR_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
        if (S_ISDIR(st.st_mode)) back = mode;
        chmod_entry(dirfd, name, back);
    }

    // A store may keep less than it was given and say nothing: what it kept
    // is read back, and anything else is undone and refused. ntfs-3g makes a
    // system file of 0 or 1 bytes a FIFO or a socket, as Interix kept them
    // (its status fails until the next mount, then shows the new type): a
    // file that would stop being one is refused too.
    struct stat now;
    dos_attrib::Stored after = stored;
    after.attr = kept;
    bool held = fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                (now.st_mode & S_IFMT) == (st.st_mode & S_IFMT) &&
                (shown(after, now) & ATTR_CHANGEABLE) == want;
    if (held) return dos_codes::OK;
    uint32_t ignored;
    put(kind, dirfd, name, stored.attr, &ignored);
    chmod_entry(dirfd, name, mode);
    return dos_codes::ACCESS_DENIED;
}

void created(int dirfd, const std::string &name, int fd, uint8_t attr,
             const dos_attrib::Stored &stored)
{
    if (stored.unreadable) return;
    uint8_t want = static_cast<uint8_t>((attr | ATTR_ARCHIVE) & ATTR_CHANGEABLE);
    uint32_t word = (stored.attr & ~static_cast<uint32_t>(ATTR_CHANGEABLE)) | want;
    if (word == stored.attr) return;
    struct stat st;
    bool have_mode = fstat(fd, &st) == 0;
    uint32_t kept;
    put(kind_of(stored), dirfd, name, word, &kept);
    if (have_mode && rewrites_mode(kind_of(stored)) && !(want & ATTR_READONLY))
        fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace attr_store
