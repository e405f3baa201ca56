#include "store.h"

#include "../proc_path.h"

#include "../fd.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace attr_store {
namespace {

// statfs f_type values (linux/magic.h, and the CIFS client's own).
constexpr long kMsdosMagic = 0x4d44;
constexpr long kNtfs3Magic = 0x7366746e;
constexpr long kFuseMagic = 0x65735546;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;

const char kNtfs3Name[] = "system.dos_attrib";
const char kNtfs3gName[] = "system.ntfs_attrib_be";
const char kCifsName[] = "user.cifs.dosattrib";

// FUSE says nothing of what serves it: ntfs-3g is the one that answers its
// attribute word, on any of its files. The descriptor's own link leads to
// the file it holds.
Kind probe_fuse(int fd)
{
    unsigned char v[4];
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return getxattr(self, kNtfs3gName, v, sizeof v) == 4 ? Kind::NTFS3G : Kind::SAMBA;
}

Kind probe(int fd)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return Kind::SAMBA;
    switch (static_cast<long>(static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFu)) {
    case kMsdosMagic: return Kind::FAT;
    case kNtfs3Magic: return Kind::NTFS3;
    case kFuseMagic: return probe_fuse(fd);
    case kCifsMagic:
    case kSmb2Magic: return Kind::CIFS;
    default: return Kind::SAMBA;
    }
}

// The FAT ioctls want a descriptor of the file itself, which an O_PATH one
// is not; reading opens it the cheapest way there is, and writing needs no
// more (the ioctl checks ownership, not the open mode).
int open_entry(int dirfd, const std::string &name, UniqueFd *fd)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd->reset(openat(dirfd, name.c_str(), O_RDONLY | kFlags));
    if (!*fd && errno == EACCES) fd->reset(openat(dirfd, name.c_str(), O_WRONLY | kFlags));
    return *fd ? 0 : errno;
}

int fat_get(int fd, uint32_t *word)
{
    uint32_t v = 0;
    if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &v) != 0) return errno;
    *word = v;
    return 0;
}

int xattr_get(int dirfd, const std::string &name, const char *attr, unsigned char *v, size_t n)
{
    ssize_t got = lgetxattr(host_proc::Path(dirfd, name).c_str(), attr, v, n);
    if (got < 0) return errno;
    return static_cast<size_t>(got) == n ? 0 : EINVAL;
}

uint32_t le32(const unsigned char *v)
{
    return static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
           static_cast<uint32_t>(v[2]) << 16 | static_cast<uint32_t>(v[3]) << 24;
}

uint32_t be32(const unsigned char *v)
{
    return static_cast<uint32_t>(v[3]) | static_cast<uint32_t>(v[2]) << 8 |
           static_cast<uint32_t>(v[1]) << 16 | static_cast<uint32_t>(v[0]) << 24;
}

int xattr_get_word(Kind kind, int dirfd, const std::string &name, uint32_t *word)
{
    unsigned char v[4] = {};
    int err;
    switch (kind) {
    case Kind::NTFS3:
        err = xattr_get(dirfd, name, kNtfs3Name, v, 1);
        if (err == 0) *word = v[0];
        return err;
    case Kind::NTFS3G:
        err = xattr_get(dirfd, name, kNtfs3gName, v, 4);
        if (err == 0) *word = be32(v);
        return err;
    case Kind::CIFS:
        err = xattr_get(dirfd, name, kCifsName, v, 4);
        if (err == 0) *word = le32(v);
        return err;
    default: return ENOTSUP;
    }
}

int xattr_put_word(Kind kind, int dirfd, const std::string &name, uint32_t word)
{
    // SMB takes a zero word for "no change": no attribute at all is NORMAL,
    // as Windows writes it, and ntfs-3g reads it so too.
    constexpr uint32_t kNormal = 0x80;
    if (word == 0 && kind != Kind::NTFS3) word = kNormal;
    unsigned char v[4];
    size_t n = 4;
    const char *attr;
    switch (kind) {
    case Kind::NTFS3:
        attr = kNtfs3Name;
        v[0] = static_cast<unsigned char>(word);
        n = 1;
        break;
    case Kind::NTFS3G:
        attr = kNtfs3gName;
        for (int i = 0; i < 4; i++) v[i] = static_cast<unsigned char>(word >> (24 - 8 * i));
        break;
    case Kind::CIFS:
        attr = kCifsName;
        for (int i = 0; i < 4; i++) v[i] = static_cast<unsigned char>(word >> (8 * i));
        break;
    default: return ENOTSUP;
    }
    return lsetxattr(host_proc::Path(dirfd, name).c_str(), attr, v, n, 0) == 0 ? 0 : errno;
}

// A filesystem is known by its device; a run meets few, so each is probed
// once. The table is made by the first probe, not by a constructor that
// every start-up would run (and a destructor every exit), and it is never
// freed: a reading thread may still ask while the process exits.
std::mutex known_lock;
std::map<dev_t, Kind> *known = nullptr;

// A device's kind, once learned, stays; a walk meets the same device entry
// after entry. Each thread keeps the last answer it had, so the lock and the
// map are asked only for another device.
struct LastKnown {
    bool valid;
    dev_t dev;
    Kind kind;
};
thread_local LastKnown last_known{};

bool recall(dev_t dev, Kind *kind)
{
    if (last_known.valid && last_known.dev == dev) {
        *kind = last_known.kind;
        return true;
    }
    std::lock_guard<std::mutex> hold(known_lock);
    if (known == nullptr) return false;
    auto it = known->find(dev);
    if (it == known->end()) return false;
    *kind = it->second;
    last_known = LastKnown{true, dev, it->second};
    return true;
}

Kind learn(dev_t dev, int fd)
{
    Kind kind = probe(fd);
    std::lock_guard<std::mutex> hold(known_lock);
    if (known == nullptr) known = new std::map<dev_t, Kind>;
    known->emplace(dev, kind);
    return kind;
}

}  // namespace

Kind of_dir(int dirfd)
{
    struct stat st;
    if (fstat(dirfd, &st) != 0) return probe(dirfd);
    Kind kind;
    return recall(st.st_dev, &kind) ? kind : learn(st.st_dev, dirfd);
}

Kind of_dir(int dirfd, dev_t dev)
{
    Kind kind;
    return recall(dev, &kind) ? kind : learn(dev, dirfd);
}

Kind of_entry(int dirfd, const char *name, const struct stat &st)
{
    Kind kind;
    if (recall(st.st_dev, &kind)) return kind;
    // An entry may be a mount point, of the filesystem mounted there: a new
    // device is probed through the entry itself.
    UniqueFd fd(openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return learn(st.st_dev, fd ? fd.get() : dirfd);
}

int get(Kind kind, int dirfd, const std::string &name, uint32_t *word)
{
    if (kind != Kind::FAT) return xattr_get_word(kind, dirfd, name, word);
    UniqueFd fd;
    int err = open_entry(dirfd, name, &fd);
    return err ? err : fat_get(fd.get(), word);
}

int put(Kind kind, int dirfd, const std::string &name, uint32_t word, uint32_t *kept)
{
    if (kind != Kind::FAT) {
        int err = xattr_put_word(kind, dirfd, name, word);
        return err ? err : xattr_get_word(kind, dirfd, name, kept);
    }
    UniqueFd fd;
    int err = open_entry(dirfd, name, &fd);
    if (err) return err;
    uint32_t v = word & 0xFF;
    if (ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &v) != 0) return errno;
    return fat_get(fd.get(), kept);
}

bool checks_permission(Kind kind)
{
    return kind == Kind::FAT || kind == Kind::CIFS;
}

bool rewrites_mode(Kind kind)
{
    return kind == Kind::NTFS3;
}

}  // namespace attr_store
