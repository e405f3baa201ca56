#include "listing.h"

#include "fd.h"
#include "names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace dos_listing {
namespace {

using Key = std::pair<dev_t, ino_t>;

// A listing lives while a search holds it, and the few used last stay for
// the lookups that follow (the files a search found, the directories on the
// way to the next one). Nothing else is kept: a walk over a whole drive
// holds a handful of directories, not all of them.
constexpr size_t kKeptLast = 8;

struct Cache {
    std::map<Key, std::weak_ptr<const Listing>> by_dir;
    std::shared_ptr<const Listing> last[kKeptLast];  // the most recently used first
};

Cache &cache()
{
    static Cache c;
    return c;
}

void keep_as_last(Cache &c, const std::shared_ptr<const Listing> &listing)
{
    size_t at = 0;
    while (at + 1 < kKeptLast && c.last[at] != listing) at++;
    for (; at > 0; at--) c.last[at] = std::move(c.last[at - 1]);
    c.last[0] = listing;
}

void forget_unheld(Cache &c)
{
    for (auto it = c.by_dir.begin(); it != c.by_dir.end();) {
        if (it->second.expired()) {
            it = c.by_dir.erase(it);
        } else {
            ++it;
        }
    }
}

struct HostEntry {
    std::string name;
    bool is_dir;
};

// Reads every name of the directory with large getdents64 calls. Only
// regular files and directories exist for DOS.
std::vector<HostEntry> read_host_entries(int dirfd)
{
    std::vector<HostEntry> out;
    UniqueFd fd(openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return out;
    alignas(8) static char buf[1 << 16];
    for (;;) {
        long n = syscall(SYS_getdents64, fd.get(), buf, sizeof buf);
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
    Cache &c = cache();
    if (!fresh) {
        auto it = c.by_dir.find(key);
        if (it != c.by_dir.end()) {
            std::shared_ptr<const Listing> held = it->second.lock();
            if (held && same_time(held->ctime, st.st_ctim)) {
                if (c.last[0] != held) keep_as_last(c, held);
                return held;
            }
        }
    }
    // The listing this one replaces goes before the new one is read, so a
    // directory is never held twice.
    c.by_dir.erase(key);
    for (auto &kept : c.last) {
        if (kept && kept->dev == key.first && kept->ino == key.second) kept.reset();
    }
    auto listing = std::make_shared<Listing>();
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->ctime = st.st_ctim;
    listing->entries = name_entries(read_host_entries(dirfd));
    std::shared_ptr<const Listing> shared = listing;
    if (c.by_dir.size() >= 4 * kKeptLast) forget_unheld(c);
    c.by_dir[key] = shared;
    keep_as_last(c, shared);
    return shared;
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
    if (fstat(dirfd, &st) != 0) return;
    Cache &c = cache();
    c.by_dir.erase(Key{st.st_dev, st.st_ino});
    for (auto &kept : c.last) {
        if (kept && kept->dev == st.st_dev && kept->ino == st.st_ino) kept.reset();
    }
}

}  // namespace dos_listing
