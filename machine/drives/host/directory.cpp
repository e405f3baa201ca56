#include "directory.h"

#include "aliases.h"
#include "fd.h"
#include "../../dos/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

}  // namespace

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

namespace {

// Reads every name of the directory with large getdents64 calls. Only
// regular files and directories exist for DOS.
// The entries come out with their host names alone, in the order the host
// hands them over.
// A thread reading ahead reports nothing: the program reads such a
// directory again when it reaches it, and reports it then.
std::vector<Entry> read_host_entries(int dirfd, bool *readable, bool report = true)
{
    std::vector<Entry> out;
    *readable = true;
    // A descriptor opened for reading is read from its start; one that only
    // names the directory (a drive's root) opens it.
    int fd = dirfd;
    UniqueFd opened;
    if (lseek(dirfd, 0, SEEK_SET) != 0) {
        opened.reset(openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!opened) {
            if (report) report_unreadable(dirfd, errno);
            *readable = false;
            return out;
        }
        fd = opened.get();
    }
    alignas(8) static thread_local char buf[1 << 16];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n < 0) {
            if (report) report_unreadable(dirfd, errno);
            *readable = false;
        }
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            auto *d = reinterpret_cast<struct dirent64 *>(buf + pos);
            pos += d->d_reclen;
            std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == EACCES && !report) {
                        // Left for the program, which reports it.
                        *readable = false;
                        return out;
                    }
                    if (errno == EACCES) report_unreadable(dirfd, errno);
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type != DT_REG && type != DT_DIR) continue;
            out.emplace_back();
            out.back().host_name.assign(name);
            out.back().is_dir = type == DT_DIR;
        }
    }
    return out;
}

// The first 16 bytes of a name, zero-padded: compared as two big-endian
// words they order as the bytes do, and they hash cheaply. A DOS name (at
// most 12 characters) is its key whole.
struct NameKey {
    uint64_t hi = 0, lo = 0;

    explicit NameKey(const std::string &name)
    {
        // A host name may hold more than 16 bytes: the key is its prefix.
        unsigned char b[16] = {};
        std::memcpy(b, name.data(), name.size() < 16 ? name.size() : 16);
        for (int i = 0; i < 8; i++) {
            hi = hi << 8 | b[i];
            lo = lo << 8 | b[8 + i];
        }
    }
    NameKey() = default;
    bool empty() const { return hi == 0 && lo == 0; }
    bool operator==(const NameKey &o) const { return hi == o.hi && lo == o.lo; }
    bool operator<(const NameKey &o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
};

// The DOS names a directory has given out so far: open addressing over a
// table at most half full.
class TakenNames {
public:
    explicit TakenNames(size_t expected)
    {
        size_t size = 16;
        while (size < 2 * expected + 2) size *= 2;
        slots_.resize(size);
    }

    // False when the name is taken already.
    bool insert(const NameKey &key)
    {
        if (2 * (count_ + 1) > slots_.size()) grow();
        for (size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].empty()) {
                slots_[i] = key;
                count_++;
                return true;
            }
            if (slots_[i] == key) return false;
        }
    }

private:
    size_t slot_of(const NameKey &key) const
    {
        uint64_t h = (key.hi * 0x9E3779B97F4A7C15ull) ^ (key.lo * 0xC2B2AE3D27D4EB4Full);
        return static_cast<size_t>(h ^ (h >> 29)) & (slots_.size() - 1);
    }

    void grow()
    {
        std::vector<NameKey> old(slots_.size() * 2);
        old.swap(slots_);
        count_ = 0;
        for (const NameKey &k : old) {
            if (!k.empty()) insert(k);
        }
    }

    std::vector<NameKey> slots_;
    size_t count_ = 0;
};

// Gives every entry one 8.3 name. Names that are already 8.3 keep theirs,
// the first in host byte order winning a clash; every other name takes an
// alias (aliases.h), so names stay unique and an alias stays the same from
// run to run. A directory of half a million names is named in
// little more than its own size: the entries are sorted in place, and the
// names given out are kept as 16-byte keys only while naming lasts.
// Puts entries[from[i]] at i for every i, moving each entry once along the
// permutation's cycles; `from` is used up.
void permute(std::vector<Entry> &entries, std::vector<uint32_t> &from)
{
    for (size_t start = 0; start < from.size(); start++) {
        if (from[start] == start) continue;
        Entry held = std::move(entries[start]);
        size_t at = start;
        while (from[at] != start) {
            size_t next = from[at];
            entries[at] = std::move(entries[next]);
            from[at] = static_cast<uint32_t>(at);
            at = next;
        }
        entries[at] = std::move(held);
        from[at] = static_cast<uint32_t>(at);
    }
}

// The order of the entries by a key of each: the keys (16-byte prefixes)
// are sorted with their places, and names that agree that far are compared
// whole.
template <class Name>
std::vector<uint32_t> order_by(const std::vector<Entry> &entries, Name name)
{
    std::vector<std::pair<NameKey, uint32_t>> keyed(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        keyed[i] = {NameKey(name(entries[i])), static_cast<uint32_t>(i)};
    std::sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
        if (!(a.first == b.first)) return a.first < b.first;
        return name(entries[a.second]) < name(entries[b.second]);
    });
    std::vector<uint32_t> from(entries.size());
    for (size_t i = 0; i < keyed.size(); i++) from[i] = keyed[i].second;
    return from;
}

std::vector<Entry> name_all(std::vector<Entry> entries)
{
    std::vector<uint32_t> from =
        order_by(entries, [](const Entry &e) -> const std::string & { return e.host_name; });
    permute(entries, from);

    {
        TakenNames taken(entries.size());
        std::vector<uint32_t> need_alias;
        for (size_t i = 0; i < entries.size(); i++) {
            std::string n = dos_aliases::as_83(entries[i].host_name);
            if (!n.empty() && taken.insert(NameKey(n))) {
                entries[i].dos_name = std::move(n);
            } else {
                need_alias.push_back(static_cast<uint32_t>(i));
            }
        }
        dos_aliases::Assigner aliases;
        auto claim = [&taken](const std::string &alias) { return taken.insert(NameKey(alias)); };
        for (uint32_t i : need_alias)
            entries[i].dos_name = aliases.assign(entries[i].host_name, claim);
    }
    // A name left without an alias (only past 36^7 names of one base and
    // extension) cannot be shown.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry &e) { return e.dos_name.empty(); }),
                  entries.end());

    // Into DOS name order.
    from = order_by(entries, [](const Entry &e) -> const std::string & { return e.dos_name; });
    permute(entries, from);
    return entries;
}

}  // namespace

std::vector<Entry> name_entries(std::vector<HostEntry> host)
{
    std::vector<Entry> entries(host.size());
    for (size_t i = 0; i < host.size(); i++) {
        entries[i].host_name = std::move(host[i].name);
        entries[i].is_dir = host[i].is_dir;
    }
    std::vector<HostEntry>().swap(host);
    return name_all(std::move(entries));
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
    listing->mtime = st.st_mtim.tv_sec;
    listing->entries = name_all(read_host_entries(dirfd, &listing->readable));
    std::shared_ptr<const Listing> shared = listing;
    adopt(shared);
    return shared;
}

std::shared_ptr<const Listing> read_quietly(int dirfd, const struct stat &st, size_t max_entries)
{
    auto listing = std::make_shared<Listing>();
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->ctime = st.st_ctim;
    listing->mtime = st.st_mtim.tv_sec;
    std::vector<Entry> host = read_host_entries(dirfd, &listing->readable, false);
    if (!listing->readable || host.size() > max_entries) return nullptr;
    listing->entries = name_all(std::move(host));
    return listing;
}

void adopt(const std::shared_ptr<const Listing> &listing)
{
    Cache &c = cache();
    Key key{listing->dev, listing->ino};
    for (auto &kept : c.last) {
        if (kept && kept != listing && kept->dev == key.first && kept->ino == key.second)
            kept.reset();
    }
    if (c.by_dir.size() >= 4 * kKeptLast) forget_unheld(c);
    c.by_dir[key] = listing;
    keep_as_last(c, listing);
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
