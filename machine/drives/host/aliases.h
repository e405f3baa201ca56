// The 8.3 names of host names: a host name's own where upper-cased it is
// one, and for the names of one directory that have none an alias:
// PHOTO~3G.JPG, and once a base's two-character suffixes are all taken,
// PHOT~3GK.JPG, PHO~3GK7.JPG, and so on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dos_aliases {

// The 8.3 name of a host name that upper-cased is a valid 8.3 name, or ""
// when it has none.
std::string as_83(std::string_view host);

// What the alias of a host name is made of: the first five valid
// characters of its base and three of its extension, upper-cased, and
// hashes of the whole name.
struct AliasParts {
    std::string base;
    std::string ext;
    uint32_t hash = 0;       // the two-character suffix: VERYL~3G.TXT
    uint64_t wide_hash = 0;  // the longer ones: VERY~3GK.TXT, VER~3GK7.TXT, ...
};
AliasParts alias_parts(std::string_view host);

// Hands out the aliases of one directory. Given the host names in byte
// order, the aliases are the same on every run: a name keeps its alias
// unless a name before it in byte order wants the same one.
class Assigner {
public:
    // Takes an alias for the name when no entry of the directory holds it
    // yet (true), or says that one does (false). The directory's own 8.3
    // names are taken before the first alias is handed out.
    using Claim = std::function<bool(const std::string &alias)>;

    // The alias of the next host name; "" only when every alias of its
    // base and extension is held (36^7 of them, more than a directory can
    // hold).
    std::string assign(std::string_view host, const Claim &claim);

private:
    // The aliases of one base, extension and suffix length: the suffixes
    // are the numbers below `capacity`, written in base 36. A taken suffix
    // points on towards the next one that may be free (a union-find with
    // path halving), so finding the next free suffix never walks a long
    // run of taken ones twice.
    struct Frame {
        uint64_t capacity = 0;
        uint64_t used = 0;
        std::unordered_map<uint64_t, uint64_t> onward;
    };

    static bool next_free(Frame &frame, uint64_t start, uint64_t *slot);
    static void mark_taken(Frame &frame, uint64_t slot);

    std::unordered_map<std::string, Frame> frames_;
};

}  // namespace dos_aliases
