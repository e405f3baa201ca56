#include "directory.h"

#include "aliases.h"
#include "fd.h"
#include "../../dos/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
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

// A walk lists a directory's subdirectories, then walks down each in turn:
// by the time it comes back for the second, the directory above has long
// left the listings kept, and each way down would read and name it again
// for one lookup. So a listing that leaves keeps its subdirectories alone,
// in a listing of their own that answers lookups of those names only (a
// lookup of any other name reads the directory as before). A walk goes
// level by level, so it comes back to every directory of a level that has
// subdirectories: a few entries of each are kept, to a bound in all.
constexpr size_t kSkeletons = 1024;
constexpr size_t kSkeletonEntries = 8192;

struct Cache {
    std::map<Key, std::weak_ptr<const Listing>> by_dir;
    std::shared_ptr<const Listing> last[kKeptLast];  // the most recently used first
    std::vector<std::shared_ptr<const Listing>> skeletons;  // subdirectories alone, the newest first
    size_t skeleton_entries = 0;
};

Cache &cache()
{
    static Cache c;
    return c;
}

void drop_skeleton(Cache &c, dev_t dev, ino_t ino)
{
    for (size_t i = 0; i < c.skeletons.size(); i++) {
        if (c.skeletons[i]->dev == dev && c.skeletons[i]->ino == ino) {
            c.skeleton_entries -= c.skeletons[i]->entries.size();
            c.skeletons.erase(c.skeletons.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void keep_skeleton(Cache &c, const Listing &full)
{
    size_t dirs = 0;
    for (const Entry &e : full.entries) dirs += e.is_dir ? 1 : 0;
    drop_skeleton(c, full.dev, full.ino);
    if (dirs == 0 || dirs > kSkeletonEntries) return;
    auto skeleton = std::make_shared<Listing>();
    skeleton->dev = full.dev;
    skeleton->ino = full.ino;
    skeleton->ctime = full.ctime;
    skeleton->mtime = full.mtime;
    skeleton->readable = full.readable;
    skeleton->entries.reserve(dirs);
    size_t bytes = 0;
    for (const Entry &e : full.entries) bytes += e.is_dir ? std::strlen(e.host) + 1 : 0;
    skeleton->names.reserve(bytes);
    for (const Entry &e : full.entries) {
        if (!e.is_dir) continue;
        Entry copy = e;  // a subset of a sorted list stays sorted
        copy.host = skeleton->names.add(e.host);
        skeleton->entries.push_back(copy);
    }
    while (!c.skeletons.empty() &&
           (c.skeletons.size() >= kSkeletons || c.skeleton_entries + dirs > kSkeletonEntries)) {
        c.skeleton_entries -= c.skeletons.back()->entries.size();
        c.skeletons.pop_back();
    }
    c.skeletons.insert(c.skeletons.begin(), std::move(skeleton));
    c.skeleton_entries += dirs;
}

void keep_as_last(Cache &c, const std::shared_ptr<const Listing> &listing)
{
    size_t at = 0;
    while (at + 1 < kKeptLast && c.last[at] != listing) at++;
    if (c.last[at] && c.last[at] != listing) keep_skeleton(c, *c.last[at]);  // it leaves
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

constexpr size_t kBufSize = 1 << 16;

// The buffer a thread reads directories into. The first thread to list one,
// the program's own in a run that reads nothing ahead, takes a buffer in
// zeroed memory whose pages are touched only as a listing fills them; every
// other thread makes its own when it first lists. None is held in
// thread-local storage itself: that block is cleared for every thread when
// it starts, and 64 KiB of it cost every run sixteen page faults before its
// first instruction. Made on the heap for the program's thread, it moved
// the heap's end twice a run.
char *listing_buffer()
{
    alignas(8) static char first[kBufSize];
    static std::atomic<bool> first_taken{false};
    static thread_local char *mine = nullptr;
    if (mine == nullptr) {
        if (!first_taken.exchange(true)) {
            mine = first;
        } else {
            static thread_local std::unique_ptr<char[]> made;
            made.reset(new char[kBufSize]);
            mine = made.get();
        }
    }
    return mine;
}

// Reads every name of the directory with large getdents64 calls. Only
// regular files and directories exist for DOS.
// The entries come out with their host names alone, in the order the host
// hands them over.
// A thread reading ahead reports nothing: the program reads such a
// directory again when it reaches it, and reports it then.
void read_host_entries(int dirfd, Listing *into, bool report = true)
{
    std::vector<Entry> &out = into->entries;
    into->readable = true;
    // A descriptor opened for reading is read from its start; one that only
    // names the directory (a drive's root) opens it.
    int fd = dirfd;
    UniqueFd opened;
    if (lseek(dirfd, 0, SEEK_SET) != 0) {
        opened.reset(openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!opened) {
            if (report) report_unreadable(dirfd, errno);
            into->readable = false;
            return;
        }
        fd = opened.get();
    }
    char *buf = listing_buffer();
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, kBufSize);
        if (n < 0) {
            if (report) report_unreadable(dirfd, errno);
            into->readable = false;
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
                        into->readable = false;
                        return;
                    }
                    if (errno == EACCES) report_unreadable(dirfd, errno);
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type != DT_REG && type != DT_DIR) continue;
            out.emplace_back();
            out.back().host = into->names.add(name);
            out.back().is_dir = type == DT_DIR;
        }
    }
}

constexpr size_t kDosBytes = sizeof(Entry::dos);

void set_dos(Entry &e, std::string_view name)
{
    std::memset(e.dos, 0, kDosBytes);
    std::memcpy(e.dos, name.data(), std::min(name.size(), kDosBytes));
}

// The twelve bytes in memcmp's order, as two numbers compared inline: the
// sorts of a large directory make millions of these comparisons.
// Loaded first byte highest, whatever order the host keeps numbers in.
uint64_t load_high_first8(const char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_bswap64(v) : v;
}

uint32_t load_high_first4(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_bswap32(v) : v;
}

int compare_dos(const char *a, const char *b)
{
    uint64_t a8 = load_high_first8(a), b8 = load_high_first8(b);
    if (a8 != b8) return a8 < b8 ? -1 : 1;
    uint32_t a4 = load_high_first4(a + 8), b4 = load_high_first4(b + 8);
    if (a4 != b4) return a4 < b4 ? -1 : 1;
    return 0;
}

// An object rather than a function, so that the sorts call it inline.
struct DosLess {
    bool operator()(const Entry &a, const Entry &b) const { return compare_dos(a.dos, b.dos) < 0; }
};
constexpr DosLess dos_less;

// How many bytes every host name of the directory begins with alike. A
// directory of exported files may share fifty of them, and sorting by what
// follows sorts them the same.
size_t shared_prefix(const std::vector<Entry> &entries)
{
    if (entries.empty()) return 0;
    const char *first = entries[0].host;
    size_t n = std::strlen(first);
    for (const Entry &e : entries) {
        if (n == 0) break;
        if (std::strncmp(first, e.host, n) == 0) continue;
        size_t i = 0;
        while (i < n && first[i] == e.host[i]) i++;
        n = i;
    }
    return n;
}

// Many directories come from the host in order or in reverse order: a
// program often makes its files in name order, and tmpfs hands names out
// newest first. A look over the entries costs less than a sort of them.
template <typename Less>
void sort_entries(std::vector<Entry> &entries, Less less)
{
    if (std::is_sorted(entries.begin(), entries.end(), less)) return;
    auto greater = [&less](const Entry &a, const Entry &b) { return less(b, a); };
    if (std::is_sorted(entries.begin(), entries.end(), greater)) {
        std::reverse(entries.begin(), entries.end());
        return;
    }
    std::sort(entries.begin(), entries.end(), less);
}

// The DOS names a directory has given out so far, as the places of the
// entries that hold them: open addressing over a table at most half full,
// four bytes a slot.
class TakenNames {
public:
    // Room for `expected` names before the table first grows.
    TakenNames(const std::vector<Entry> &entries, size_t expected) : entries_(entries)
    {
        size_t size = 16;
        while (size < 2 * expected + 2) size *= 2;
        slots_.assign(size, kEmpty);
    }

    // Whether another entry holds the name entries[at] holds.
    bool holds(uint32_t at) const
    {
        const char *name = entries_[at].dos;
        for (size_t i = slot_of(name);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == kEmpty) return false;
            if (slots_[i] != at && std::memcmp(entries_[slots_[i]].dos, name, kDosBytes) == 0)
                return true;
        }
    }

    // Takes the name entries[at] holds; false when another entry holds it.
    bool insert(uint32_t at)
    {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const char *name = entries_[at].dos;
        for (size_t i = slot_of(name);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == kEmpty) {
                slots_[i] = at;
                count_++;
                return true;
            }
            if (std::memcmp(entries_[slots_[i]].dos, name, kDosBytes) == 0) return false;
        }
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    // Every byte of the name reaches the low bits the slot is taken from.
    // Aliases of one base differ only in their last few characters, the
    // high bytes of the first word: a product alone keeps those out of the
    // low bits, and a directory's aliases would crowd into a few runs of
    // slots that every insert then walks.
    size_t slot_of(const char *name) const
    {
        uint64_t a, b = 0;
        std::memcpy(&a, name, 8);
        std::memcpy(&b, name + 8, 4);
        uint64_t h = a ^ (b * 0xC2B2AE3D27D4EB4Full);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<size_t>(h) & (slots_.size() - 1);
    }

    void grow()
    {
        std::vector<uint32_t> old(slots_.size() * 2, kEmpty);
        old.swap(slots_);
        count_ = 0;
        for (uint32_t at : old) {
            if (at != kEmpty) insert(at);
        }
    }

    const std::vector<Entry> &entries_;
    std::vector<uint32_t> slots_;
    size_t count_ = 0;
};

// Gives every entry one 8.3 name. Names that are already 8.3 keep theirs,
// the first in host byte order winning a clash; every other name takes an
// alias (aliases.h), so names stay unique and an alias stays the same from
// run to run. A directory of half a million names is named in little more
// than its own entries: they are sorted in place, and the names given out
// are found through a table of the entries' places.
void name_all(std::vector<Entry> &entries)
{
    // Into host byte order. Until it has a DOS name, an entry holds the
    // first bytes of its host name past the prefix all of them share
    // (zero-padded) where the DOS name goes: most comparisons end there,
    // without reaching the names themselves.
    const size_t skip = shared_prefix(entries);
    for (Entry &e : entries) set_dos(e, e.host + skip);
    sort_entries(entries, [skip](const Entry &a, const Entry &b) {
        int c = compare_dos(a.dos, b.dos);
        return c != 0 ? c < 0 : std::strcmp(a.host + skip, b.host + skip) < 0;
    });

    // The names that are 8.3 already come first. An alias always holds a
    // tilde, so only those of them with a tilde can stand in an alias's
    // way; they are kept apart, usually none or a few.
    std::vector<uint32_t> need_alias;
    need_alias.reserve(entries.size());
    std::vector<uint32_t> with_tilde;
    {
        TakenNames taken(entries, entries.size());
        for (size_t i = 0; i < entries.size(); i++) {
            Entry &e = entries[i];
            char own[kDosBytes];
            size_t n = dos_aliases::as_83_into(e.host, own);
            set_dos(e, std::string_view(own, n));
            if (n == 0 || !taken.insert(static_cast<uint32_t>(i))) {
                set_dos(e, "");
                need_alias.push_back(static_cast<uint32_t>(i));
            } else if (std::memchr(own, '~', n) != nullptr) {
                with_tilde.push_back(static_cast<uint32_t>(i));
            }
        }
    }
    // Aliases never clash with one another: the last tilde before the dot
    // tells the kept base from the suffix (whose digits hold none), and the
    // kept base, extension and suffix length are the Assigner's frame, in
    // which no suffix is given out twice. So an alias is checked against
    // the tilde names alone and need not be kept anywhere itself.
    TakenNames tilde_names(entries, with_tilde.size());
    for (uint32_t i : with_tilde) tilde_names.insert(i);
    dos_aliases::Assigner aliases;
    aliases.expect(need_alias.size());
    if (skip > 0) aliases.share_prefix(std::string_view(entries[0].host, skip));
    uint32_t at = 0;
    // Made once: a std::function made for each call would allocate for each.
    const dos_aliases::Assigner::Claim claim = [&](const std::string &alias) {
        set_dos(entries[at], alias);
        if (with_tilde.empty() || !tilde_names.holds(at)) return true;
        set_dos(entries[at], "");
        return false;
    };
    for (uint32_t i : need_alias) {
        at = i;
        aliases.assign(entries[i].host, claim);
    }
    // A name left without an alias (only past 36^7 names of one base and
    // extension) cannot be shown.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry &e) { return e.dos[0] == '\0'; }),
                  entries.end());

    // Into DOS name order, which for names already 8.3 in capitals is the
    // host's.
    sort_entries(entries, dos_less);
}

}  // namespace

void NameStore::reserve(size_t bytes)
{
    if (!blocks_.empty() || bytes == 0) return;
    blocks_.emplace_back(new char[bytes]);
    size_ = bytes;
    used_ = 0;
}

const char *NameStore::add(std::string_view name)
{
    // Blocks grow with the directory, up to a size past which a block's
    // unused tail is a small part of it.
    constexpr size_t kFirst = 4096, kLargest = 1 << 20;
    size_t need = name.size() + 1;
    if (blocks_.empty() || size_ - used_ < need) {
        size_t size = blocks_.empty() ? kFirst : std::min(2 * size_, kLargest);
        while (size < need) size *= 2;
        blocks_.emplace_back(new char[size]);
        size_ = size;
        used_ = 0;
    }
    char *at = blocks_.back().get() + used_;
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    used_ += need;
    return at;
}

Listing name_entries(const std::vector<HostEntry> &host)
{
    Listing listing;
    listing.entries.resize(host.size());
    for (size_t i = 0; i < host.size(); i++) {
        listing.entries[i].host = listing.names.add(host[i].name);
        listing.entries[i].is_dir = host[i].is_dir;
    }
    name_all(listing.entries);
    return listing;
}

namespace {

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

const Entry *Listing::find(const std::string &dos_name) const
{
    if (dos_name.size() > kDosBytes) return nullptr;
    Entry key;
    set_dos(key, dos_name);
    auto it = std::lower_bound(entries.begin(), entries.end(), key, dos_less);
    if (it == entries.end() || compare_dos(it->dos, key.dos) != 0) return nullptr;
    return &*it;
}

namespace {

// The listing of the directory whose status is st, when the cache holds it
// as the directory is now.
std::shared_ptr<const Listing> cached(Cache &c, const Key &key, const struct stat &st)
{
    auto it = c.by_dir.find(key);
    if (it == c.by_dir.end()) return nullptr;
    std::shared_ptr<const Listing> held = it->second.lock();
    if (!held || !same_time(held->ctime, st.st_ctim)) return nullptr;
    if (c.last[0] != held) keep_as_last(c, held);
    return held;
}

std::shared_ptr<const Listing> read_at(int dirfd, const struct stat &st, bool fresh)
{
    Key key{st.st_dev, st.st_ino};
    Cache &c = cache();
    if (!fresh) {
        if (std::shared_ptr<const Listing> held = cached(c, key, st)) return held;
    }
    // The listing this one replaces goes before the new one is read, so a
    // directory is never held twice.
    c.by_dir.erase(key);
    drop_skeleton(c, key.first, key.second);
    for (auto &kept : c.last) {
        if (kept && kept->dev == key.first && kept->ino == key.second) kept.reset();
    }
    auto listing = std::make_shared<Listing>();
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->ctime = st.st_ctim;
    listing->mtime = st.st_mtim.tv_sec;
    read_host_entries(dirfd, listing.get());
    name_all(listing->entries);
    std::shared_ptr<const Listing> shared = listing;
    adopt(shared);
    return shared;
}

}  // namespace

std::shared_ptr<const Listing> read(int dirfd, bool fresh)
{
    struct stat st;
    if (fstat(dirfd, &st) != 0) return nullptr;
    return read_at(dirfd, st, fresh);
}

std::shared_ptr<const Listing> read_quietly(int dirfd, const struct stat &st, size_t max_entries)
{
    auto listing = std::make_shared<Listing>();
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->ctime = st.st_ctim;
    listing->mtime = st.st_mtim.tv_sec;
    read_host_entries(dirfd, listing.get(), false);
    if (!listing->readable || listing->entries.size() > max_entries) return nullptr;
    name_all(listing->entries);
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
    drop_skeleton(c, key.first, key.second);
    keep_as_last(c, listing);
}

const Entry *lookup(int dirfd, const std::string &dos_name, std::shared_ptr<const Listing> *keep)
{
    struct stat st;
    if (fstat(dirfd, &st) != 0) {
        keep->reset();
        return nullptr;
    }
    Cache &c = cache();
    Key key{st.st_dev, st.st_ino};
    *keep = cached(c, key, st);
    if (!*keep) {
        for (const auto &skeleton : c.skeletons) {
            if (skeleton->dev != key.first || skeleton->ino != key.second) continue;
            const Entry *e = same_time(skeleton->ctime, st.st_ctim) ? skeleton->find(dos_name) : nullptr;
            if (e != nullptr) {
                *keep = skeleton;
                return e;
            }
            break;
        }
        *keep = read_at(dirfd, st, false);
    }
    if (!*keep) return nullptr;
    return (*keep)->find(dos_name);
}

void invalidate(int dirfd)
{
    struct stat st;
    if (fstat(dirfd, &st) != 0) return;
    Cache &c = cache();
    c.by_dir.erase(Key{st.st_dev, st.st_ino});
    drop_skeleton(c, st.st_dev, st.st_ino);
    for (auto &kept : c.last) {
        if (kept && kept->dev == st.st_dev && kept->ino == st.st_ino) kept.reset();
    }
}

}  // namespace dos_listing
