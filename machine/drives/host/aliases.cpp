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

// An alias keeps only ASCII from the host name: a byte above 127 there is a
// piece of a UTF-8 character, not a code page 437 one.
bool valid_host_char(unsigned char c)
{
    return c < 128 && valid_char(static_cast<unsigned char>(upper(static_cast<char>(c))));
}

constexpr uint32_t kHashStart = 2166136261u;
constexpr uint64_t kWideHashStart = 14695981039346656037ull;

// FNV-1a in 32 and in 64 bits, in one pass: the two chains of multiplies
// do not wait on each other, so the second costs next to nothing. The
// hashes go on from *narrow and *wide.
void name_hashes(std::string_view s, uint32_t *narrow, uint64_t *wide)
{
    uint32_t h = *narrow;
    uint64_t w = *wide;
    for (unsigned char c : s) {
        h = (h ^ c) * 16777619u;
        w = (w ^ c) * 1099511628211ull;
    }
    *narrow = h;
    *wide = w;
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

// The part of the base a suffix of this length leaves room for, with the
// tilde.
std::string_view kept_base(const AliasParts &parts, int length)
{
    size_t room = kBaseChars - 1 - static_cast<size_t>(length);
    return std::string_view(parts.base).substr(0, std::min(parts.base.size(), room));
}

std::string alias_text(const AliasParts &parts, int length, uint64_t suffix)
{
    std::string out(kept_base(parts, length));
    out += '~';
    char digits[kLastSuffix];
    for (int i = length - 1; i >= 0; i--) {
        digits[i] = kAlphabet[suffix % 36];
        suffix /= 36;
    }
    out.append(digits, static_cast<size_t>(length));
    if (!parts.ext.empty()) out += '.' + parts.ext;
    return out;
}

}  // namespace

std::string as_83(std::string_view host_utf8)
{
    // The name as DOS would hold it: a host name in UTF-8 whose characters
    // code page 437 has is shown in them, so a name DOS created is found
    // again by the name typed.
    // Each character of the converted name begins at a byte that does not
    // continue a UTF-8 sequence, so a name with more such bytes than an 8.3
    // name has characters has none; most long names end here, unconverted.
    // A name in ASCII is its own code page 437 form.
    size_t starts = 0;
    bool ascii = true;
    for (char c : host_utf8) {
        auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80 && ++starts > 12) return "";
        ascii = ascii && b < 0x80;
    }
    std::string converted;
    std::string_view host = host_utf8;
    if (!ascii) {
        if (!cp437::from_utf8(host_utf8, &converted)) return "";
        host = converted;
    }
    if (host.empty() || host.size() > 12) return "";
    size_t dot = host.find('.');
    std::string_view base = host.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return "";
    if (dot != std::string_view::npos && ext.empty()) return "";  // "NAME." is not a DOS name
    char out[12];
    size_t n = 0;
    for (char c : base) {
        if (!valid_char(static_cast<unsigned char>(upper(c)))) return "";
        out[n++] = upper(c);
    }
    if (!ext.empty()) {
        out[n++] = '.';
        for (char c : ext) {
            if (!valid_char(static_cast<unsigned char>(upper(c)))) return "";
            out[n++] = upper(c);
        }
    }
    return std::string(out, n);
}

namespace {

// The parts of a host name whose first `hashed` bytes hash to h and w.
AliasParts parts_of(std::string_view host, size_t hashed, uint32_t h, uint64_t w)
{
    std::string_view stem = host;
    while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
    size_t dot = stem.rfind('.');
    std::string_view base = stem.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : stem.substr(dot + 1);
    AliasParts parts;
    auto take = [](std::string_view from, size_t max, std::string &to) {
        for (char c : from) {
            if (to.size() == max) break;
            if (valid_host_char(static_cast<unsigned char>(c))) to += upper(c);
        }
    };
    take(base, 5, parts.base);
    take(ext, 3, parts.ext);
    name_hashes(host.substr(hashed), &h, &w);
    parts.hash = h;
    parts.wide_hash = w;
    return parts;
}

}  // namespace

AliasParts alias_parts(std::string_view host)
{
    return parts_of(host, 0, kHashStart, kWideHashStart);
}

void Assigner::share_prefix(std::string_view prefix)
{
    prefix_ = prefix;
    prefix_hash_ = kHashStart;
    prefix_wide_hash_ = kWideHashStart;
    name_hashes(prefix, &prefix_hash_, &prefix_wide_hash_);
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
    bool shared = !prefix_.empty() && host.size() >= prefix_.size() &&
                  std::memcmp(host.data(), prefix_.data(), prefix_.size()) == 0;
    AliasParts parts = shared ? parts_of(host, prefix_.size(), prefix_hash_, prefix_wide_hash_)
                              : alias_parts(host);
    for (int length = kFirstSuffix; length <= kLastSuffix; length++) {
        // The frame's key: its kept base, a dot, the extension, a tilde and
        // the length, as text (the base and extension hold neither).
        char key[12] = {};
        std::string_view base = kept_base(parts, length);
        size_t n = 0;
        for (char c : base) key[n++] = c;
        key[n++] = '.';
        for (char c : parts.ext) key[n++] = c;
        key[n++] = '~';
        key[n++] = static_cast<char>('0' + length);
        uint32_t frame = frame_of(key, suffix_count(length),
                                  length >= kFirstBitmapSuffix && length <= kLastBitmapSuffix);
        if (frame == UINT32_MAX) return "";
        uint64_t start = (length == kFirstSuffix ? parts.hash : parts.wide_hash) %
                         frames_[frame].capacity;
        // Each turn takes one suffix for good, so the turns end when the
        // frame is full at the latest. A suffix whose alias is some other
        // entry's own 8.3 name is passed over.
        uint64_t slot;
        while (next_free(frame, start, &slot)) {
            mark_taken(frame, slot);
            std::string alias = alias_text(parts, length, slot);
            if (claim(alias)) return alias;
            start = slot;
        }
    }
    return "";
}

}  // namespace dos_aliases
