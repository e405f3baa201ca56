#include "found.h"

#include <cstring>
#include <ctime>

namespace dos_found {
namespace {

// Long enough for a tool to act on what it has just been handed, far too
// short for a person to answer a question in between.
constexpr long kFreshNs = 50'000'000;

struct Last {
    bool valid = false;
    timespec when{};
    Entry entry;
    // The DOS name as find handed it out, which a call names the entry by.
    std::shared_ptr<const dos_listing::Listing> listing;  // where the host name lies
    char dos[12] = {};
    size_t dos_length = 0;
};

Last &last()
{
    static Last l;
    return l;
}

long since_ns(const timespec &t)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1'000'000'000 - 800'000'000,
    // which is 200 ms.
    return (now.tv_sec - t.tv_sec) * 1'000'000'000L + (now.tv_nsec - t.tv_nsec);
}

}  // namespace

void remember(const std::shared_ptr<const Dir> &dir,
              const std::shared_ptr<const dos_listing::Listing> &listing, std::string_view dos_name,
              const char *host_name, const struct stat &st, const dos_attrib::Stored &stored,
              uint64_t hold)
{
    Last &l = last();
    l.valid = true;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &l.when);
    if (l.entry.dir != dir) l.entry.dir = dir;
    if (l.listing != listing) l.listing = listing;
    l.entry.host_name = host_name;
    l.dos_length = dos_name.size() < sizeof l.dos ? dos_name.size() : sizeof l.dos;
    std::memcpy(l.dos, dos_name.data(), l.dos_length);
    l.entry.st = st;
    l.entry.stored = stored;
    l.entry.hold = hold;
}

const Entry *handed_out(char letter, const std::vector<std::string> &dir,
                        const std::string &dos_name)
{
    Last &l = last();
    if (!l.valid || std::string_view(l.dos, l.dos_length) != dos_name ||
        l.entry.dir->letter != letter || l.entry.dir->names != dir)
        return nullptr;
    return &l.entry;
}

const Entry *named(char letter, const std::vector<std::string> &dir, const std::string &dos_name)
{
    Last &l = last();
    if (handed_out(letter, dir, dos_name) == nullptr) return nullptr;
    if (since_ns(l.when) > kFreshNs) {
        // From here handed_out finds nothing either, until the next remember.
        forget();
        return nullptr;
    }
    return &l.entry;
}

void forget()
{
    Last &l = last();
    l.valid = false;
    l.entry.dir.reset();
    l.listing.reset();
    l.entry.host_name = nullptr;
}

void changed()
{
    last().valid = false;
}

}  // namespace dos_found
