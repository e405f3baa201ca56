// The DOS view of one host directory: its visible entries under their 8.3
// names, in name order. Listings are cached per directory and revalidated by
// the directory's change time, so a walk reads each directory once.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos_listing {

// One entry, 24 bytes: its 8.3 name held in place and its host name in the
// listing's name store. A directory of half a million names is named and
// kept in a few tens of megabytes, where a pair of strings each would cost
// several times that.
struct Entry {
    const char *host = nullptr;  // NUL-terminated, owned by the listing's names
    char dos[12] = {};           // "README.TXT" or "VERYL~3G.TXT", NUL-padded
    bool is_dir = false;

    std::string dos_name() const { return std::string(dos, dos_length()); }
    const char *host_name() const { return host; }
    size_t dos_length() const { return strnlen(dos, sizeof dos); }
};

// The host names of one listing, end to end in blocks that never move, so
// that an entry may point into them.
class NameStore {
public:
    const char *add(std::string_view name);
    // Makes the first block exactly this size, for names whose sizes are
    // known before they are added.
    void reserve(size_t bytes);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0, size_ = 0;  // of the last block
};

struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec ctime{};
    time_t mtime = 0;            // the directory's own, which "." shows
    bool readable = true;        // false: the host refused to list it (shown empty)
    std::vector<Entry> entries;  // sorted by dos name; "." and ".." not included
    NameStore names;             // what the entries' host names point into

    const Entry *find(const std::string &dos_name) const;
};

struct HostEntry {
    std::string name;
    bool is_dir;
};

// Gives every visible entry of one directory its one 8.3 name, sorted by
// that name: a listing with its entries and names alone. The listing's own
// naming, open to tests and the fuzz target.
Listing name_entries(const std::vector<HostEntry> &host);

// The listing of the directory open at dirfd. `fresh` reads the directory
// again whatever the cache holds (a find-first does).
std::shared_ptr<const Listing> read(int dirfd, bool fresh);

// The listing of the directory open at dirfd, whose status is st, read
// off the cache and reporting nothing, for a thread reading ahead; nullptr
// when the host would not list it or it has more than max_entries.
std::shared_ptr<const Listing> read_quietly(int dirfd, const struct stat &st, size_t max_entries);

// Keeps a listing read ahead as if read() had read it now.
void adopt(const std::shared_ptr<const Listing> &listing);

// The entry of dirfd whose DOS name is dos_name, or nullptr.
const Entry *lookup(int dirfd, const std::string &dos_name, std::shared_ptr<const Listing> *keep);

// Forgets a directory's listing after the machine itself changed it.
void invalidate(int dirfd);

// Says on stderr, once a run for each directory, that the directory open at
// dirfd could not be read, or its entries not looked at, and why: DOS has
// no error for it, so what it holds is passed over.
void report_unreadable(int dirfd, int err);

}  // namespace dos_listing
