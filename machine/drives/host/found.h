// The entry the last find handed out, as the find read it. A tool changes or
// opens the file a search has just found, by the name the search gave it:
// that call need not resolve the path again from the drive's root, look the
// name up, or read the entry's status and stored attribute a second time.
#pragma once

#include "attrib.h"
#include "directory.h"
#include "fd.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos_found {

// The directory of a search, shared by the search and the entry it found.
struct Dir {
    char letter = 0;
    std::vector<std::string> names;       // DOS names from the root
    std::shared_ptr<const UniqueFd> handle;  // the directory, O_PATH
    time_t parent_mtime = 0;              // of the directory above, for ".."
    dev_t dev = 0;                        // the directory's identity, for its lock
    ino_t ino = 0;

    int fd() const { return handle->get(); }
};

struct Entry {
    std::shared_ptr<const Dir> dir;
    const char *host_name = nullptr;  // in the listing the entry was found in, kept with it
    struct stat st {};
    dos_attrib::Stored stored;
    uint64_t hold = 0;  // the run's hold of the directory's lock when it was read, if any
};

// Called by find for every entry it describes. The host name lies in the
// listing, which is kept while the entry is remembered: the entry names it
// where it lies, and no string is made for it.
void remember(const std::shared_ptr<const Dir> &dir,
              const std::shared_ptr<const dos_listing::Listing> &listing, std::string_view dos_name,
              const char *host_name, const struct stat &st, const dos_attrib::Stored &stored,
              uint64_t hold);

// The entry last found, when it is the one named (drive, directory, 8.3 name)
// and was read a moment ago; nullptr otherwise. A wait for a key or an answer
// lets another program change the file: what was read before it is not
// trusted after it.
const Entry *named(char letter, const std::vector<std::string> &dir, const std::string &dos_name);

// The entry last found, when it is the one named, however long ago: what
// the search handed out for it, which a change compares the program's new
// word with.
const Entry *handed_out(char letter, const std::vector<std::string> &dir,
                        const std::string &dos_name);

// The machine changed or replaced the entry, or something in its directory.
void forget();

// The machine changed the entry's attributes: what the find read of it is
// old. Its directory is kept, for the next entry found is most often in it.
void changed();

}  // namespace dos_found
