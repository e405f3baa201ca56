// The names one directory's entries are shown under, pinned: a table of
// host names of every kind (8.3 in either case, names that clash upper-cased,
// long names that want the same alias by the tens of thousands, names that
// look like aliases, code page 437 characters in UTF-8) is named, and what
// comes out is compared with the names this machine has always given them.
// A change in how names are kept must not move a single alias.
#include "drives/host/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void shuffle(std::vector<dos_listing::HostEntry> &out);

std::vector<dos_listing::HostEntry> table()
{
    std::vector<dos_listing::HostEntry> out;
    char name[96];
    auto add = [&](bool dir) { out.push_back({name, dir}); };
    // Enough of one base to use up its two- and three-character suffixes.
    for (int i = 0; i < 50000; i++) {
        std::snprintf(name, sizeof name, "photo_%06d.jpg", i);
        add(false);
    }
    // 8.3 names, and the same in lower case: the first in byte order keeps it.
    for (int i = 0; i < 2000; i++) {
        std::snprintf(name, sizeof name, "P%07d.JPG", i);
        add(false);
    }
    for (int i = 1000; i < 3000; i++) {
        std::snprintf(name, sizeof name, "p%07d.jpg", i);
        add(i % 7 == 0);
    }
    // Host names that are themselves what an alias would be.
    for (int i = 0; i < 36 * 3; i++) {
        std::snprintf(name, sizeof name, "PHOTO~%c%c.JPG", "012"[i / 36],
                      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 36]);
        add(false);
    }
    for (int i = 0; i < 6000; i++) {
        switch (i % 10) {
        case 0: std::snprintf(name, sizeof name, "Report for customer %d.docx", i); break;
        case 1: std::snprintf(name, sizeof name, "backup.%d.tar.gz", i); break;
        case 2: std::snprintf(name, sizeof name, "a_rather_long_file_name_%d.text", i); break;
        case 3: std::snprintf(name, sizeof name, "Mixed%d.%d", i % 1000, i); break;
        case 4: std::snprintf(name, sizeof name, ".hidden_%d", i); break;
        case 5: std::snprintf(name, sizeof name, "caf\xc3\xa9%d.txt", i % 1000); break;
        case 6: std::snprintf(name, sizeof name, "CAF\xc3\x89%d.TXT", i % 1000); break;
        case 7: std::snprintf(name, sizeof name, "a+b[%d].x", i); break;
        case 8: std::snprintf(name, sizeof name, "end with dot %d.", i); break;
        default: std::snprintf(name, sizeof name, "\xe2\x82\xac%d", i); break;
        }
        add(i % 13 == 0);
    }
    // The order the host hands names over in must not matter: shuffled.
    shuffle(out);
    return out;
}

uint64_t digest(uint64_t h, const std::string &s)
{
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return (h ^ 0xff) * 1099511628211ull;
}

// The names of a whole listing folded into one number, in listing order.
uint64_t digest_of(const std::vector<dos_listing::Entry> &entries)
{
    uint64_t h = 14695981039346656037ull;
    for (const auto &e : entries) {
        h = digest(h, e.dos_name());
        h = digest(h, e.host_name());
        h = digest(h, e.is_dir ? "d" : "f");
    }
    return h;
}

void shuffle(std::vector<dos_listing::HostEntry> &out)
{
    uint64_t state = 88172645463325252ull;
    for (size_t i = out.size() - 1; i > 0; i--) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::swap(out[i], out[state % (i + 1)]);
    }
}

const char kLongPrefix[] = "quarterly_statement_of_accounts_for_the_northern_region_";

// A directory whose every name begins with the same long run of bytes:
// what tells two names apart, and what sorts them, comes only after it.
std::vector<dos_listing::HostEntry> prefix_table(const char *prefix, int numbered)
{
    std::vector<dos_listing::HostEntry> out;
    char name[128];
    auto add = [&](bool dir) { out.push_back({name, dir}); };
    // Past the two- and three-character suffixes, into the four-character
    // ones.
    for (int i = 0; i < numbered; i++) {
        std::snprintf(name, sizeof name, "%s%06d.csv", prefix, i);
        add(i % 997 == 0);
    }
    // The shared run alone, and names that end soon after it or differ from
    // one another only far past it.
    std::snprintf(name, sizeof name, "%s", prefix);
    add(false);
    const char tails[] = "abcdefghijklmnopqrstuvwxyzABCDEF.~ +-_=,";
    for (int i = 0; i < 40; i++) {
        std::snprintf(name, sizeof name, "%s%c", prefix, tails[i]);
        add(i % 3 == 0);
        std::snprintf(name, sizeof name, "%s%.*s", prefix, i, "000000000000000000000");
        if (i > 0 && i < 20) add(false);
        std::snprintf(name, sizeof name, "%s000000000000000%d.csv", prefix, i);
        add(false);
        std::snprintf(name, sizeof name, "%s000000000000000%d.CSV", prefix, i);
        add(false);
        std::snprintf(name, sizeof name, "%s\xc3\xa9t\xc3\xa9 %d.csv", prefix, i);
        add(false);
    }
    shuffle(out);
    return out;
}

TEST(DosNaming, EveryNameIsTheOneItHasAlwaysBeen)
{
    std::vector<dos_listing::HostEntry> host = table();
    const size_t count = host.size();
    dos_listing::Listing listing = dos_listing::name_entries(host);
    const auto &entries = listing.entries;
    ASSERT_EQ(entries.size(), count);
    uint64_t h = digest_of(entries);
    // A few names as they were, so that a failure says where it starts.
    EXPECT_EQ(entries[0].dos_name(), "1009~G5");
    EXPECT_EQ(entries[1000].dos_name(), "AB461~R5.X");
    EXPECT_EQ(entries[30000].dos_name(), "PHOT~EW8.JPG");
    EXPECT_EQ(entries.back().dos_name(), "REPOR~ZY.DOC");
    EXPECT_EQ(h, 0xf20ef0a3893e3c02ull);
}

// The orders a host hands names over in besides a shuffled one: in byte
// order (a directory made in name order) and the reverse (tmpfs lists
// newest first).
enum class Order { SHUFFLED, ASCENDING, DESCENDING };
const Order kOrders[] = {Order::SHUFFLED, Order::ASCENDING, Order::DESCENDING};

std::vector<dos_listing::HostEntry> in_order(std::vector<dos_listing::HostEntry> host, Order order)
{
    auto less = [](const dos_listing::HostEntry &a, const dos_listing::HostEntry &b) {
        return a.name < b.name;
    };
    if (order == Order::ASCENDING) std::sort(host.begin(), host.end(), less);
    if (order == Order::DESCENDING) std::sort(host.rbegin(), host.rend(), less);
    return host;
}

// A host directory holds each name once (the table above names some twice,
// as the words it is built from repeat).
std::vector<dos_listing::HostEntry> unique_names(std::vector<dos_listing::HostEntry> host)
{
    std::vector<dos_listing::HostEntry> out;
    std::vector<std::string> seen;
    for (const auto &e : host) seen.push_back(e.name);
    std::sort(seen.begin(), seen.end());
    for (const auto &e : host) {
        auto at = std::lower_bound(seen.begin(), seen.end(), e.name);
        if (at != seen.end() && *at == e.name) {
            out.push_back(e);
            seen.erase(at);
        }
    }
    return out;
}

TEST(DosNaming, TheHostsOrderChangesNoName)
{
    std::vector<dos_listing::HostEntry> host = unique_names(table());
    dos_listing::Listing shuffled = dos_listing::name_entries(host);
    for (Order order : {Order::ASCENDING, Order::DESCENDING}) {
        SCOPED_TRACE(static_cast<int>(order));
        dos_listing::Listing listing = dos_listing::name_entries(in_order(host, order));
        ASSERT_EQ(listing.entries.size(), shuffled.entries.size());
        for (size_t i = 0; i < listing.entries.size(); i++) {
            ASSERT_EQ(listing.entries[i].dos_name(), shuffled.entries[i].dos_name()) << i;
            ASSERT_STREQ(listing.entries[i].host_name(), shuffled.entries[i].host_name()) << i;
        }
    }
}

// Names that are 8.3 in capitals are shown as they are, in DOS name order
// (bytes compared unsigned, so a code page 437 letter comes after Z),
// whatever order the host gave them in.
TEST(DosNaming, NamesAlreadyDosNamesComeOutInNameOrder)
{
    std::vector<dos_listing::HostEntry> names;
    char name[16];
    for (int i = 0; i < 3000; i++) {
        std::snprintf(name, sizeof name, i % 2 ? "F%06d.DAT" : "F%06d.D", i);
        names.push_back({name, i % 5 == 0});
    }
    for (const char *n : {"\xc3\x89T\xc3\x89.TXT", "ZZZZZZZZ.ZZZ", "ZZZZZZZZ.ZZY", "A", "A.B"})
        names.push_back({n, false});
    std::vector<std::string> expected;
    for (const auto &e : names) {
        std::string dos = e.name;
        if (dos[0] == '\xc3') dos = "\x90T\x90.TXT";  // code page 437
        expected.push_back(dos);
    }
    std::sort(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) {
        return std::memcmp(a.c_str(), b.c_str(), std::min(a.size(), b.size()) + 1) < 0;
    });
    for (Order order : kOrders) {
        SCOPED_TRACE(static_cast<int>(order));
        dos_listing::Listing listing = dos_listing::name_entries(in_order(names, order));
        ASSERT_EQ(listing.entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++)
            ASSERT_EQ(listing.entries[i].dos_name(), expected[i]) << i;
    }
}

// Names sharing one long prefix, as many as a large export leaves in one
// directory, and a few that end right after the prefix or differ only far
// past it.
TEST(DosNaming, NamesSharingALongPrefixAreTheOnesTheyHaveAlwaysBeen)
{
    struct Case {
        const char *prefix;
        int numbered;
        const char *first, *middle, *last;
        uint64_t digest;
    };
    const Case cases[] = {
        {kLongPrefix, 100000, "QUART~00.CSV", "QUA~1EBH.CSV", "QUA~ZZWM.CSV",
         0x39929619afc25b64ull},
        {kLongPrefix, 3000, "QUART~00.CSV", "QUAR~47L.CSV", "QUAR~ZYW.CSV", 0x8ed0853612b0e825ull},
        // Short enough that many of the names are 8.3 names already.
        {"Ph", 3000, "PH", "PH001489.CSV", "PH~TN", 0xc00c114850c13916ull},
    };
    for (const Case &c : cases) {
        std::vector<dos_listing::HostEntry> host = prefix_table(c.prefix, c.numbered);
        const size_t count = host.size();
        dos_listing::Listing listing = dos_listing::name_entries(host);
        const auto &entries = listing.entries;
        ASSERT_EQ(entries.size(), count) << c.numbered;
        EXPECT_EQ(entries[0].dos_name(), c.first) << c.numbered;
        EXPECT_EQ(entries[count / 2].dos_name(), c.middle) << c.numbered;
        EXPECT_EQ(entries.back().dos_name(), c.last) << c.numbered;
        EXPECT_EQ(digest_of(entries), c.digest) << c.numbered;
    }
}

}  // namespace
