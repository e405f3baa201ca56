#include "aliases.h"

#include "../../dos/names.h"
#include "../../text/cp437.h"

#include <algorithm>
#include <cstring>

namespace dos_aliases {
namespace {

using dos_names::valid_char;

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// What each byte of a host name becomes in a DOS name: itself upper-cased,
// or 0 where DOS forbids it. Every name of a directory is looked at through
// these, so they are tables built once by the compiler.
struct Tables {
    // In a name that is its own 8.3 name, after any conversion from UTF-8:
    // the bytes above 127 there are code page 437 characters.
    char own[256];
    // In an alias, which keeps only ASCII from the host name: a byte above
    // 127 there is a piece of a UTF-8 character, not a code page 437 one.
    char kept[256];
    constexpr Tables() : own(), kept()
    {
        for (int c = 1; c < 256; c++) {
            auto u = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            bool valid = dos_names::is_name_char(u);
            own[c] = valid ? static_cast<char>(u) : '\0';
            kept[c] = valid && c < 128 ? static_cast<char>(u) : '\0';
        }
    }
};

constexpr Tables kTables;

constexpr uint32_t kHashStart = 2166136261u;
constexpr uint64_t kWideHashStart = 14695981039346656037ull;

// FNV-1a in 32 and in 64 bits, going on from a hash of what came before.
// A name's wide hash is wanted only once its base has used up its
// two-character suffixes, so the two are worked out apart and the wide one
// seldom.
uint32_t narrow_hash(std::string_view s, uint32_t h)
{
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

uint64_t wide_hash(std::string_view s, uint64_t w)
{
    for (unsigned char c : s) w = (w ^ c) * 1099511628211ull;
    return w;
}

const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A suffix of two characters first, as the older Samba and dosemu2 aliases
// have it; each longer one takes a character of the base, down to none.
constexpr int kFirstSuffix = 2;
constexpr int kLastSuffix = 7;
constexpr size_t kBaseChars = 8;

uint64_t suffix_count(int length)
{
    uint64_t n = 1;
    for (int i = 0; i < length; i++) n *= 36;
    return n;
}

// What an alias is made of: the first five valid characters of the host
// name's base and three of its extension, upper-cased.
struct Parts {
    char base[5] = {};
    char ext[3] = {};
    size_t base_len = 0, ext_len = 0;
};

// The base is what comes before the last dot, once the leading dots are
// passed over; the extension what follows that dot.
Parts parts_of(std::string_view host)
{
    size_t from = 0;
    while (from < host.size() && host[from] == '.') from++;
    const char *stem = host.data() + from;
    size_t size = host.size() - from;
    const void *last_dot = size > 0 ? memrchr(stem, '.', size) : nullptr;
    size_t base_end = last_dot ? static_cast<size_t>(static_cast<const char *>(last_dot) - stem) : size;
    Parts p;
    for (size_t i = 0; i < base_end && p.base_len < sizeof p.base; i++) {
        char c = kTables.kept[static_cast<unsigned char>(stem[i])];
        if (c != '\0') p.base[p.base_len++] = c;
    }
    for (size_t i = base_end + 1; i < size && p.ext_len < sizeof p.ext; i++) {
        char c = kTables.kept[static_cast<unsigned char>(stem[i])];
        if (c != '\0') p.ext[p.ext_len++] = c;
    }
    return p;
}

// How much of the base a suffix of this length leaves room for, with the
// tilde.
size_t kept_base(const Parts &parts, int length)
{
    size_t room = kBaseChars - 1 - static_cast<size_t>(length);
    return std::min(parts.base_len, room);
}

// The alias's text in out, at most twelve bytes: its length.
size_t alias_text(const Parts &parts, int length, uint64_t suffix, char *out)
{
    size_t n = kept_base(parts, length);
    std::memcpy(out, parts.base, sizeof parts.base);  // what passes n is written over
    out[n++] = '~';
    for (int i = length - 1; i >= 0; i--) {
        out[n + static_cast<size_t>(i)] = kAlphabet[suffix % 36];
        suffix /= 36;
    }
    n += static_cast<size_t>(length);
    if (parts.ext_len > 0) {
        out[n++] = '.';
        std::memcpy(out + n, parts.ext, sizeof parts.ext);
        n += parts.ext_len;
    }
    return n;
}

// The name as DOS would hold it, where a host name in UTF-8 has characters
// code page 437 lacks or is too long: the long way, converting first.
size_t converted_83(std::string_view host_utf8, char out[12])
{
    // Each character of the converted name begins at a byte that does not
    // continue a UTF-8 sequence, so a name with more such bytes than an 8.3
    // name has characters has none; most long names end here, unconverted.
    size_t starts = 0;
    for (char c : host_utf8) {
        auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80 && ++starts > 12) return 0;
    }
    std::string converted;
    if (!cp437::from_utf8(host_utf8, &converted)) return 0;
    std::string_view host = converted;
    if (host.empty() || host.size() > 12) return 0;
    size_t dot = host.find('.');
    std::string_view base = host.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return 0;
    if (dot != std::string_view::npos && ext.empty()) return 0;  // "NAME." is not a DOS name
    size_t n = 0;
    for (char c : base) {
        if (!valid_char(static_cast<unsigned char>(upper(c)))) return 0;
        out[n++] = upper(c);
    }
    if (!ext.empty()) {
        out[n++] = '.';
        for (char c : ext) {
            if (!valid_char(static_cast<unsigned char>(upper(c)))) return 0;
            out[n++] = upper(c);
        }
    }
    return n;
}

}  // namespace

size_t as_83_into(std::string_view host, char out[12])
{
    // A name in ASCII is its own code page 437 form, and is looked at in
    // one pass: one to eight characters DOS allows, then optionally a dot
    // and one to three more. A longer ASCII name has no 8.3 form at all.
    size_t size = host.size();
    const auto *b = reinterpret_cast<const unsigned char *>(host.data());
    if (size > 12) {
        // Most long names: their bytes are looked at eight at a time for
        // one above 127, without which they cannot shrink to twelve
        // characters. Past 48 bytes, twelve characters of four bytes each,
        // they cannot at all.
        if (size > 48) return 0;
        uint64_t high = 0;
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            high |= w;
        }
        for (; i < size; i++) high |= b[i];
        if ((high & 0x8080808080808080ull) == 0) return 0;
        return converted_83(host, out);
    }
    size_t dot = SIZE_MAX;
    for (size_t i = 0; i < size; i++) {
        unsigned char c = b[i];
        if (c >= 0x80) return converted_83(host, out);
        if (c == '.') {
            if (dot != SIZE_MAX || i == 0 || i > 8) return 0;
            dot = i;
            out[i] = '.';
            continue;
        }
        char u = kTables.own[c];
        if (u == '\0') return 0;
        out[i] = u;
    }
    if (dot == SIZE_MAX) return size >= 1 && size <= 8 ? size : 0;
    return size - dot - 1 >= 1 && size - dot - 1 <= 3 ? size : 0;
}

std::string as_83(std::string_view host)
{
    char out[12];
    return std::string(out, as_83_into(host, out));
}

void Assigner::share_prefix(std::string_view prefix)
{
    prefix_ = prefix;
    prefix_hash_ = narrow_hash(prefix, kHashStart);
    prefix_wide_hash_ = wide_hash(prefix, kWideHashStart);
}

namespace {

uint64_t mix(uint64_t h)
{
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

}  // namespace

// The frames are few next to the names (one for each base and extension a
// directory's long names share, and each suffix length they reach), found
// through a table of their places.
uint32_t Assigner::frame_of(const char (&key)[12], uint64_t capacity, bool with_bitmap)
{
    // A frame keeps its place for good once made.
    if (last_frame_ != UINT32_MAX && std::memcmp(last_key_, key, sizeof key) == 0) return last_frame_;
    uint32_t f = find_frame(key, capacity, with_bitmap);
    if (f != UINT32_MAX) {
        std::memcpy(last_key_, key, sizeof key);
        last_frame_ = f;
    }
    return f;
}

uint32_t Assigner::find_frame(const char (&key)[12], uint64_t capacity, bool with_bitmap)
{
    if (2 * (frames_.size() + 1) > frame_slots_.size()) {
        std::vector<uint32_t> slots(std::max<size_t>(16, 2 * frame_slots_.size()), UINT32_MAX);
        frame_slots_.swap(slots);
        for (uint32_t f = 0; f < frames_.size(); f++) {
            uint64_t a, b = 0;
            std::memcpy(&a, frames_[f].key, 8);
            std::memcpy(&b, frames_[f].key + 8, 4);
            size_t i = mix(a ^ mix(b)) & (frame_slots_.size() - 1);
            while (frame_slots_[i] != UINT32_MAX) i = (i + 1) & (frame_slots_.size() - 1);
            frame_slots_[i] = f;
        }
    }
    uint64_t a, b = 0;
    std::memcpy(&a, key, 8);
    std::memcpy(&b, key + 8, 4);
    for (size_t i = mix(a ^ mix(b)) & (frame_slots_.size() - 1);;
         i = (i + 1) & (frame_slots_.size() - 1)) {
        uint32_t f = frame_slots_[i];
        if (f == UINT32_MAX) {
            // Past this many frames a link's key has no room for more; a
            // directory would need tens of millions of long names to get here.
            if (frames_.size() >= (1ull << (64 - kSlotBits)) - 1) return UINT32_MAX;
            f = static_cast<uint32_t>(frames_.size());
            frames_.emplace_back();
            std::memcpy(frames_.back().key, key, sizeof key);
            frames_.back().capacity = capacity;
            if (with_bitmap) {
                // The bits past the last suffix are set, as if taken.
                size_t words = static_cast<size_t>((capacity + 63) / 64);
                std::vector<uint64_t> bits(words, 0);
                if (capacity % 64 != 0) bits.back() = ~0ull << (capacity % 64);
                frames_.back().bitmap = static_cast<uint32_t>(bitmaps_.size());
                bitmaps_.push_back(std::move(bits));
            }
            frame_slots_[i] = f;
            return f;
        }
        if (std::memcmp(frames_[f].key, key, sizeof key) == 0) return f;
    }
}

Assigner::Link *Assigner::link(uint32_t frame, uint64_t slot)
{
    if (links_.empty()) return nullptr;
    uint64_t key = static_cast<uint64_t>(frame) << kSlotBits | slot;
    for (size_t i = mix(key) & (links_.size() - 1);; i = (i + 1) & (links_.size() - 1)) {
        if (links_[i].key == key) return &links_[i];
        if (links_[i].key == kNoLink) return nullptr;
    }
}

void Assigner::expect(size_t names)
{
    // Most names take one suffix of their frame, one link each; but past
    // its two-character suffixes a base's frames are bitmaps, which take
    // none, so a large directory's table grows as it is filled, only to
    // the size it needs.
    names = std::min<size_t>(names, 2048);
    size_t size = 64;
    while (size < 2 * (names + 1)) size *= 2;
    if (link_count_ != 0 || size <= links_.size()) return;
    links_.assign(size, Link{kNoLink, 0});
}

void Assigner::add_link(uint32_t frame, uint64_t slot, uint64_t onward)
{
    if (2 * (link_count_ + 1) > links_.size()) {
        std::vector<Link> old(std::max<size_t>(64, 2 * links_.size()), Link{kNoLink, 0});
        old.swap(links_);
        link_count_ = 0;
        for (const Link &l : old) {
            if (l.key != kNoLink) add_link(static_cast<uint32_t>(l.key >> kSlotBits),
                                           l.key & ((1ull << kSlotBits) - 1), l.onward);
        }
    }
    uint64_t key = static_cast<uint64_t>(frame) << kSlotBits | slot;
    size_t i = mix(key) & (links_.size() - 1);
    while (links_[i].key != kNoLink) i = (i + 1) & (links_.size() - 1);
    links_[i] = Link{key, onward};
    link_count_++;
}

// Every taken suffix points at one further on, with only taken suffixes in
// between, so the walk from any suffix to the next free one moves forward
// and meets each taken suffix at most once: it ends within `used` steps.
// The first clear bit from start on, going round past the last suffix to
// the first: what following the links finds.
bool Assigner::next_clear(const Frame &f, uint64_t start, uint64_t *slot) const
{
    const std::vector<uint64_t> &bits = bitmaps_[f.bitmap];
    size_t words = bits.size();
    size_t w = static_cast<size_t>(start / 64);
    // The bits below start in its word are looked at last, on the way round.
    uint64_t taken = bits[w] | ((1ull << (start % 64)) - 1);
    for (size_t turns = 0; turns <= words; turns++) {
        if (taken != ~0ull) {
            *slot = w * 64ull + static_cast<uint64_t>(__builtin_ctzll(~taken));
            return true;
        }
        w = w + 1 == words ? 0 : w + 1;
        taken = bits[w];
    }
    return false;
}

bool Assigner::next_free(uint32_t frame, uint64_t start, uint64_t *slot)
{
    const Frame &f = frames_[frame];
    if (f.used >= f.capacity) return false;
    if (f.bitmap != kNoBitmap) return next_clear(f, start, slot);
    uint64_t at = start;
    for (uint64_t steps = 0; steps <= f.used; steps++) {
        Link *here = link(frame, at);
        if (here == nullptr) {
            *slot = at;
            return true;
        }
        if (Link *next = link(frame, here->onward)) here->onward = next->onward;
        at = here->onward;
    }
    return false;
}

void Assigner::mark_taken(uint32_t frame, uint64_t slot)
{
    Frame &f = frames_[frame];
    if (f.bitmap != kNoBitmap) {
        bitmaps_[f.bitmap][static_cast<size_t>(slot / 64)] |= 1ull << (slot % 64);
    } else {
        add_link(frame, slot, (slot + 1) % f.capacity);
    }
    f.used++;
}

std::string Assigner::assign(std::string_view host, const Claim &claim)
{
    // The hashes are of the whole name; a shared prefix's part of them is
    // worked out once.
    bool shared = !prefix_.empty() && host.size() >= prefix_.size() &&
                  std::memcmp(host.data(), prefix_.data(), prefix_.size()) == 0;
    std::string_view rest = shared ? host.substr(prefix_.size()) : host;
    uint32_t hash = narrow_hash(rest, shared ? prefix_hash_ : kHashStart);
    uint64_t wide = 0;
    bool wide_known = false;
    Parts parts = parts_of(host);
    for (int length = kFirstSuffix; length <= kLastSuffix; length++) {
        // The frame's key: its kept base, a dot, the extension, a tilde and
        // the length, as text (the base and extension hold neither).
        // Built in a wider buffer, so that every copy has a fixed size and
        // what lies past the key is cleared after it.
        char wide_key[24];
        size_t n = kept_base(parts, length);
        std::memcpy(wide_key, parts.base, sizeof parts.base);
        wide_key[n++] = '.';
        std::memcpy(wide_key + n, parts.ext, sizeof parts.ext);
        n += parts.ext_len;
        wide_key[n++] = '~';
        wide_key[n++] = static_cast<char>('0' + length);
        std::memset(wide_key + n, 0, 12);
        char key[12];
        std::memcpy(key, wide_key, sizeof key);
        uint32_t frame = frame_of(key, suffix_count(length),
                                  length >= kFirstBitmapSuffix && length <= kLastBitmapSuffix);
        if (frame == UINT32_MAX) return "";
        if (length > kFirstSuffix && !wide_known) {
            wide = wide_hash(rest, shared ? prefix_wide_hash_ : kWideHashStart);
            wide_known = true;
        }
        uint64_t start = (length == kFirstSuffix ? hash : wide) % frames_[frame].capacity;
        // Each turn takes one suffix for good, so the turns end when the
        // frame is full at the latest. A suffix whose alias is some other
        // entry's own 8.3 name is passed over.
        uint64_t slot;
        while (next_free(frame, start, &slot)) {
            mark_taken(frame, slot);
            char text[16];  // an alias is at most twelve bytes; the copies are of fixed sizes
            std::string alias(text, alias_text(parts, length, slot, text));
            if (claim(alias)) return alias;
            start = slot;
        }
    }
    return "";
}

}  // namespace dos_aliases
