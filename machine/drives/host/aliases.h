// The 8.3 names of host names: a host name's own where upper-cased it is
// one, and for the names of one directory that have none an alias:
// PHOTO~3G.JPG, and once a base's two-character suffixes are all taken,
// PHOT~3GK.JPG, PHO~3GK7.JPG, and so on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos_aliases {

// The 8.3 name of a host name that upper-cased is a valid 8.3 name, or ""
// when it has none.
std::string as_83(std::string_view host);

// The same written to out (no NUL), for the naming of a whole directory,
// which asks it of every entry: its length, or 0 when the name has none.
size_t as_83_into(std::string_view host, char out[12]);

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

    // Says that the host names to come begin alike: their hashes go on
    // from the prefix's, worked out once, rather than from the start. A
    // name that does not begin with it is hashed whole, as before.
    void share_prefix(std::string_view prefix);

    // Says how many names are to come: the table of taken suffixes is made
    // big enough for them at once, not grown and filled again on the way.
    void expect(size_t names);

private:
    // The aliases of one base, extension and suffix length: the suffixes
    // are the numbers below `capacity`, written in base 36.
    struct Frame {
        char key[12];  // kept base, '.', extension, '~', suffix length
        uint64_t capacity = 0;
        uint64_t used = 0;
        uint32_t bitmap = kNoBitmap;  // its place in bitmaps_, where it has one
    };
    // A frame of three- or four-character suffixes is reached only once
    // its base's shorter frame is full: 1,296 names for each of three, 47,952
    // for each of four. Such a frame keeps a bit for each suffix (5.7 KiB,
    // 205 KiB), a few bytes a name, small enough to stay in the cache: the
    // next free suffix is the next clear bit, where a link would be a
    // lookup in a table as large as the directory. A search in a frame of
    // four near full reads at most its 26,244 words, and only a directory
    // of well over a million names of one base comes near that.
    static constexpr uint32_t kNoBitmap = UINT32_MAX;
    static constexpr int kFirstBitmapSuffix = 3;
    static constexpr int kLastBitmapSuffix = 4;
    // In the other frames a taken suffix points on towards the next one
    // that may be free (a union-find with path halving), so finding the
    // next free suffix never walks a long run of taken ones twice. One
    // table holds the links of every such frame, keyed by frame and
    // suffix: 16 bytes a slot, at most half of them used, where a map node
    // for each would cost three times that.
    struct Link {
        uint64_t key;  // frame << kSlotBits | suffix; kNoLink where unused
        uint64_t onward;
    };
    static constexpr int kSlotBits = 37;  // 36^7 suffixes fit
    static constexpr uint64_t kNoLink = ~0ull;

    uint32_t frame_of(const char (&key)[12], uint64_t capacity, bool with_bitmap);
    uint32_t find_frame(const char (&key)[12], uint64_t capacity, bool with_bitmap);
    bool next_clear(const Frame &f, uint64_t start, uint64_t *slot) const;
    Link *link(uint32_t frame, uint64_t slot);
    void add_link(uint32_t frame, uint64_t slot, uint64_t onward);
    bool next_free(uint32_t frame, uint64_t start, uint64_t *slot);
    void mark_taken(uint32_t frame, uint64_t slot);

    std::vector<Frame> frames_;
    std::vector<std::vector<uint64_t>> bitmaps_;
    std::string prefix_;
    uint32_t prefix_hash_ = 0;
    uint64_t prefix_wide_hash_ = 0;
    std::vector<uint32_t> frame_slots_;  // places in frames_, open addressing
    // The frame found last: names in host order that want aliases mostly
    // share their kept base and extension with the one before.
    char last_key_[12] = {};
    uint32_t last_frame_ = UINT32_MAX;
    std::vector<Link> links_;
    size_t link_count_ = 0;
};

}  // namespace dos_aliases
