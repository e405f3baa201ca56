// Reading ahead of a walk. The program is one DOS program making one call at
// a time; while it works through one directory, a few threads list the
// directories it will come to next (the subdirectories of the ones it has
// listed, in the order a breadth-first walk reaches them) and read every
// entry's status and stored attribute, so that the program's find first
// finds them ready.
//
// Nothing read ahead is shown unless it is what the program would have read
// itself: a listing is used only while its directory has the inode and
// change time the thread saw, and no longer than a find record is trusted
// (a file's attribute or date can change without touching its directory).
// A directory the threads could not read is read again by the program, so
// that it is reported when the program reaches it.
#pragma once

#include "attrib.h"
#include "directory.h"
#include "fd.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace dos_readahead {

// What a thread read of one entry of a listing.
struct EntryRead {
    bool ok = false;  // a regular file or directory that could be read
    struct stat st {};
    dos_attrib::Stored stored;
};

// The entries of a large directory the program lists itself, read in runs
// a little ahead of its finds: a window of slots that the runs take in
// turn, so that memory stays the same however large the directory. The
// window is made at the program's second find there: a search for one name
// (a marker file, a file named in full) describes one entry, and reading
// ahead of it would read for nothing.
struct Runs {
    static constexpr size_t kRun = 128;     // entries a thread reads at a time
    static constexpr size_t kSlots = 8;     // runs the window holds
    static constexpr size_t kAhead = 4;     // runs handed out ahead of the program
    static constexpr size_t kWindow = kRun * kSlots;

    struct Slot {
        std::atomic<size_t> index_plus_one{0};  // the entry whose read is here, once done
        EntryRead read;
    };
    Slot slots[kWindow];
    struct RunSlot {
        std::atomic<bool> busy{false};  // handed to a thread that has not finished it
        timespec when{};                // when the thread began it
        uint64_t generation = 0;        // the machine's change count then
    };
    RunSlot runs[kSlots];
    size_t posted = 0;  // entries handed out so far, or passed over (the program's)
};

struct Ahead {
    std::shared_ptr<const dos_listing::Listing> listing;
    std::vector<EntryRead> reads;  // one per listing entry
    std::vector<uint8_t> changed;  // entries the machine itself changed since
    timespec when{};               // when the thread began, on the monotonic clock
    uint64_t generation = 0;       // the machine's change count then
    size_t bytes = 0;
    // A large directory the program lists itself is read in runs instead
    // of whole (then `reads` is empty), through its descriptor `dir`.
    bool in_runs = false;
    std::shared_ptr<const UniqueFd> dir;
    size_t asked = 0;              // entries the program has asked for (the program's)
    std::unique_ptr<Runs> runs;    // from the second, while threads and memory allow
};

// Reads QTOOLS_THREADS once at start-up: false, with the reason, for a value
// the program must refuse.
bool configure(std::string *why);

// The program lists the directory `names` of drive `letter`, open at `fd`:
// the read-ahead of it when one is ready and still true, else nullptr (the
// program reads it itself). Runs the test pause first where one is asked for.
std::shared_ptr<Ahead> arrive(char letter, const std::vector<std::string> &names, int fd);

// The program has the listing of that directory: its subdirectories are
// where a walk goes next.
void listed(char letter, const std::vector<std::string> &names,
            const std::shared_ptr<const UniqueFd> &fd, const dos_listing::Listing &listing);

// The program has read the listing of a directory itself: for a large one,
// what the threads will read of its entries ahead of the program's finds,
// else nullptr.
std::shared_ptr<Ahead> within(const std::shared_ptr<const dos_listing::Listing> &listing,
                              const std::shared_ptr<const UniqueFd> &fd);

// The read of entry `index` of `a`, when it may stand for one the program
// makes now; nullptr otherwise. The entry becomes the last handed out.
const EntryRead *entry(const std::shared_ptr<Ahead> &a, size_t index);

// Waits until the threads have read every run handed to them, as the test
// pause does: the count of entries read in runs since the start.
size_t settle_runs();

// Where an entry handed out can be found again, to say it has changed.
struct Mark {
    std::weak_ptr<Ahead> ahead;
    size_t index = 0;
};
Mark last_mark();

// The machine changed the entry last handed out, or the one marked.
void changed(const Mark &m, const struct stat &st);
void changed_last(const struct stat &st);
// The machine changed some file it did not just find: nothing read ahead
// of any file is trusted any more.
void changed_any();
// The run changes attributes: each change reads the stored word again under
// the directory's lock, so reading ahead gains nothing from here on, and the
// threads stop.
void attributes_changing();

// The program is done with `a`: a thread frees it when it is the last
// holder.
void retire(std::shared_ptr<Ahead> a);

// Stops the threads; a run's every way out calls it.
void stop();

}  // namespace dos_readahead
