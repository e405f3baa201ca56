// The aliases of host names without an 8.3 form, over real directories:
// they never run out, stay unique and stay put while the names do.
#include "drives/host/aliases.h"
#include "dos/dos.h"
#include "dos/names.h"

#include "drive_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using test::TempDir;

// Every entry of the current directory: its DOS name and its size.
std::map<std::string, uint32_t> listing()
{
    std::map<std::string, uint32_t> out;
    FindRecord rec;
    for (int st = os_find_first("*.*", 0x17, &rec); st == 0; st = os_find_next(&rec))
        EXPECT_TRUE(out.emplace(rec.name, rec.size).second) << "listed twice: " << rec.name;
    return out;
}

std::string photo(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "photo_%04d.jpg", n);
    return name;
}

// The file photo_N.jpg holds N bytes, so its size tells which it is.
void add_photos(const TempDir &d, int count)
{
    for (int n = 0; n < count; n++) d.add(photo(n), std::string(static_cast<size_t>(n), 'x'));
}

bool is_alias(const std::string &name, size_t base, size_t suffix)
{
    if (name.size() != 8 + 4 || name.substr(8) != ".JPG" || name[base] != '~') return false;
    if (name.substr(0, base) != std::string("PHOTO").substr(0, base)) return false;
    for (size_t i = base + 1; i < base + 1 + suffix; i++) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// 3,000 names that all want PHOTO~HH.JPG, more than its 1,296 suffixes.
TEST(DosAliases, ThreeThousandPhotosListOnceEachUnderDistinctNames)
{
    TempDir d;
    add_photos(d, 3000);
    test::map_drives("C=" + d.path(), d.path());
    std::map<std::string, uint32_t> names = listing();
    ASSERT_EQ(names.size(), 3000u);
    std::set<uint32_t> sizes;
    int short_form = 0, longer_form = 0;
    for (const auto &[name, size] : names) {
        sizes.insert(size);
        if (is_alias(name, 5, 2)) short_form++;
        else if (is_alias(name, 4, 3)) longer_form++;
        else ADD_FAILURE() << name;
    }
    EXPECT_EQ(sizes.size(), 3000u) << "every file once";
    // The short form is used up before the base gives a character away.
    EXPECT_EQ(short_form, 36 * 36);
    EXPECT_EQ(longer_form, 3000 - 36 * 36);

    // Each alias leads to its own file.
    int checked = 0;
    for (const auto &[name, size] : names) {
        int h;
        ASSERT_EQ(os_open(name.c_str(), &h, 0), 0) << name;
        os_close(h);
        if (checked++ % 100 != 0) continue;
        FindRecord rec;
        ASSERT_EQ(os_find_first(name.c_str(), 0, &rec), 0) << name;
        EXPECT_EQ(rec.size, size) << name;
    }

    // The next run shows the same names.
    test::map_drives("C=" + d.path(), d.path());
    EXPECT_EQ(listing(), names);
}

// Host name to DOS name, read through the sizes of add_photos.
std::map<std::string, std::string> by_host(const std::map<std::string, uint32_t> &names,
                                           const std::map<uint32_t, std::string> &hosts)
{
    std::map<std::string, std::string> out;
    for (const auto &[name, size] : names) out[hosts.at(size)] = name;
    return out;
}

// A new name can displace only names after it in byte order that want the
// same aliases; an entry whose own 8.3 name looks like an alias keeps it.
TEST(DosAliases, ANewNameDisplacesOnlyTheNamesItCollidesWith)
{
    TempDir d;
    add_photos(d, 1500);
    d.add("verylongfilename.txt", std::string(5000, 'v'));
    std::map<uint32_t, std::string> hosts;
    for (int n = 0; n < 1500; n++) hosts[static_cast<uint32_t>(n)] = photo(n);
    hosts[5000] = "verylongfilename.txt";
    test::map_drives("C=" + d.path(), d.path());
    std::map<std::string, std::string> before = by_host(listing(), hosts);

    struct Added {
        const char *host;
        size_t size;
    } const added[] = {
        {"photo_1500.jpg", 6000},  // after every photo: displaces none
        {"another_long_name.txt", 6001},
        {"photo_0700b.jpg", 6002},
    };
    for (const Added &a : added) {
        d.add(a.host, std::string(a.size, 'n'));
        hosts[static_cast<uint32_t>(a.size)] = a.host;
        test::map_drives("C=" + d.path(), d.path());
        std::map<std::string, std::string> after = by_host(listing(), hosts);
        ASSERT_EQ(after.size(), before.size() + 1) << a.host;
        for (const auto &[host, name] : before) {
            if (after.at(host) == name) continue;
            EXPECT_GT(host, std::string(a.host)) << host << " moved for " << a.host;
            EXPECT_EQ(host.substr(0, 6), std::string(a.host).substr(0, 6)) << host;
        }
        before = after;
    }

    // A real file named as an alias keeps its name; the long name moves.
    std::string alias = before.at("verylongfilename.txt");
    d.add(alias, std::string(7000, 'o'));
    test::map_drives("C=" + d.path(), d.path());
    std::map<std::string, uint32_t> names = listing();
    ASSERT_EQ(names.count(alias), 1u);
    EXPECT_EQ(names.at(alias), 7000u);
    int long_ones = 0;
    for (const auto &[name, size] : names) long_ones += size == 5000;
    EXPECT_EQ(long_ones, 1);
}

// Host names whose bases keep few valid characters, made of characters
// DOS forbids: "ab" and six of " +,;=[]" give 117,649 names that all want
// AB~HH.TXT.
std::vector<std::string> forbidden_mix(const std::string &head, size_t count)
{
    static const char forbidden[] = " +,;=[]";
    std::vector<std::string> out;
    for (size_t n = 0; n < count; n++) {
        std::string name = head;
        for (size_t k = n, i = 0; i < 6; i++, k /= 7) name += forbidden[k % 7];
        out.push_back(name + ".txt");
    }
    std::sort(out.begin(), out.end());
    return out;
}

dos_aliases::Assigner::Claim claim_in(std::set<std::string> &taken)
{
    return [&taken](const std::string &alias) { return taken.insert(alias).second; };
}

struct Case {
    const char *head;
    size_t count;
    // How many aliases of each suffix length 2, 3, 4, ... are expected.
    std::vector<size_t> by_length;
};

// Each longer suffix is taken only when the shorter ones are used up, the
// base giving characters to it once the alias would pass eight; every
// alias is a valid 8.3 name of its own, and all differ.
TEST(DosAliases, SuffixesGrowWhenTheShorterOnesAreUsedUp)
{
    const Case cases[] = {
        {"ab", 50000, {1296, 46656, 2048}},
        {"", 50000, {1296, 46656, 2048}},  // ~HH.TXT, ~HHH.TXT, ~HHHH.TXT
    };
    for (const Case &c : cases) {
        std::vector<std::string> hosts = forbidden_mix(c.head, c.count);
        std::set<std::string> taken;
        dos_aliases::Assigner assigner;
        std::vector<size_t> by_length(8, 0);
        std::string prefix = c.head;
        for (char &ch : prefix) ch = static_cast<char>(ch - 'a' + 'A');
        for (const std::string &host : hosts) {
            std::string alias = assigner.assign(host, claim_in(taken));
            ASSERT_EQ(dos_aliases::as_83(alias), alias) << host;
            ASSERT_EQ(alias.substr(0, prefix.size() + 1), prefix + "~") << alias;
            ASSERT_EQ(alias.substr(alias.size() - 4), ".TXT") << alias;
            by_length[alias.size() - 4 - prefix.size() - 1]++;
        }
        EXPECT_EQ(taken.size(), c.count) << "every alias differs";
        for (size_t i = 0; i < c.by_length.size(); i++)
            EXPECT_EQ(by_length[i + 2], c.by_length[i]) << c.head << " suffix of " << i + 2;
    }

    // A base of five characters gives one to the suffix at each step, and
    // the first in byte order keeps the first free suffix of its hash.
    std::set<std::string> taken;
    dos_aliases::Assigner assigner;
    std::vector<std::string> hosts;
    for (int n = 0; n < 60000; n++) hosts.push_back(photo(n).insert(6, "x"));
    std::sort(hosts.begin(), hosts.end());
    std::map<size_t, size_t> tilde_at;
    for (const std::string &host : hosts)
        tilde_at[assigner.assign(host, claim_in(taken)).find('~')]++;
    EXPECT_EQ(tilde_at, (std::map<size_t, size_t>{{5, 1296}, {4, 46656}, {3, 60000 - 1296 - 46656}}));
}

// Aliases that other entries hold as their own 8.3 names are passed over:
// with every PHOTO~HH.JPG taken, a photo goes straight to PHOT~HHH.JPG.
TEST(DosAliases, OwnNamesArePassedOver)
{
    std::set<std::string> taken;
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 36 * 36; i++)
        taken.insert(std::string("PHOTO~") + digits[i / 36] + digits[i % 36] + ".JPG");
    dos_aliases::Assigner assigner;
    std::string alias = assigner.assign("photo_0001.jpg", claim_in(taken));
    EXPECT_EQ(alias.substr(0, 5), "PHOT~") << alias;
    EXPECT_EQ(alias.size(), 12u);
    // The same names given again in the same order give the same aliases.
    std::set<std::string> again_taken(taken);
    again_taken.erase(alias);
    dos_aliases::Assigner again;
    EXPECT_EQ(again.assign("photo_0001.jpg", claim_in(again_taken)), alias);
}

}  // namespace
