#include "listing.h"

#include "fd.h"
#include "names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace dos_listing {
namespace {

using Key = std::pair<dev_t, ino_t>;

std::map<Key, std::shared_ptr<const Listing>> &cache()
{
    static std::map<Key, std::shared_ptr<const Listing>> c;
    return c;
}

// DOS has no error for a directory it may not read, so it shows as empty;
// the user learns on stderr which one it was and why, once a run.
void report_unreadable(int dirfd, int err)
{
    static std::set<Key> told;
    struct stat st;
    if (fstat(dirfd, &st) == 0 && !told.insert(Key{st.st_dev, st.st_ino}).second) return;
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    std::fprintf(stderr, "qtools: cannot read directory %s: %s\n", n > 0 ? path : "?",
                 std::strerror(err));
}

// Reads every name of the directory with large getdents64 calls. Only
// regular files and directories exist for DOS.
std::vector<HostEntry> read_host_entries(int dirfd)
{
    std::vector<HostEntry> out;
    UniqueFd fd(openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        report_unreadable(dirfd, errno);
        return out;
    }
    alignas(8) static char buf[1 << 16];
    for (;;) {
        long n = syscall(SYS_getdents64, fd.get(), buf, sizeof buf);
        if (n < 0) report_unreadable(dirfd, errno);
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            auto *d = reinterpret_cast<struct dirent64 *>(buf + pos);
            pos += d->d_reclen;
            std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd.get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type != DT_REG && type != DT_DIR) continue;
            out.push_back({std::string(name), type == DT_DIR});
        }
    }
    return out;
}

}  // namespace

// Gives every entry one 8.3 name. Names that are already 8.3 keep theirs,
// the first in host byte order winning a clash; every other name takes the
// first free variant of its alias, so names stay unique and an alias stays
// the same from run to run.
std::vector<Entry> name_entries(std::vector<HostEntry> host)
{
    std::sort(host.begin(), host.end(),
              [](const HostEntry &a, const HostEntry &b) { return a.name < b.name; });
    std::set<std::string> taken;
    std::vector<Entry> entries(host.size());
    std::vector<size_t> need_alias;
    for (size_t i = 0; i < host.size(); i++) {
        entries[i].host_name = host[i].name;
        entries[i].is_dir = host[i].is_dir;
        std::string n = dos_names::as_83(host[i].name);
        if (!n.empty() && taken.insert(n).second) {
            entries[i].dos_name = std::move(n);
        } else {
            need_alias.push_back(i);
        }
    }
    for (size_t i : need_alias) {
        for (unsigned variant = 0;; variant++) {
            std::string alias = dos_names::mangle(host[i].name, variant);
            if (taken.insert(alias).second) {
                entries[i].dos_name = std::move(alias);
                break;
            }
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.dos_name < b.dos_name; });
    return entries;
}

namespace {

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

const Entry *Listing::find(const std::string &dos_name) const
{
    auto it = std::lower_bound(entries.begin(), entries.end(), dos_name,
                               [](const Entry &e, const std::string &n) { return e.dos_name < n; });
    if (it == entries.end() || it->dos_name != dos_name) return nullptr;
    return &*it;
}

std::shared_ptr<const Listing> read(int dirfd, bool fresh)
{
    struct stat st;
    if (fstat(dirfd, &st) != 0) return nullptr;
    Key key{st.st_dev, st.st_ino};
    auto &c = cache();
    if (!fresh) {
        auto it = c.find(key);
        if (it != c.end() && same_time(it->second->ctime, st.st_ctim)) return it->second;
    }
    auto listing = std::make_shared<Listing>();
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->ctime = st.st_ctim;
    listing->entries = name_entries(read_host_entries(dirfd));
    c[key] = listing;
    return listing;
}

const Entry *lookup(int dirfd, const std::string &dos_name, std::shared_ptr<const Listing> *keep)
{
    *keep = read(dirfd, false);
    if (!*keep) return nullptr;
    return (*keep)->find(dos_name);
}

void invalidate(int dirfd)
{
    struct stat st;
    if (fstat(dirfd, &st) == 0) cache().erase(Key{st.st_dev, st.st_ino});
}

}  // namespace dos_listing
