#include "aliases.h"

#include "../../dos/names.h"

#include <algorithm>

namespace dos_aliases {
namespace {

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
std::string_view kept_base(const dos_names::AliasParts &parts, int length)
{
    size_t room = kBaseChars - 1 - static_cast<size_t>(length);
    return std::string_view(parts.base).substr(0, std::min(parts.base.size(), room));
}

std::string alias_text(const dos_names::AliasParts &parts, int length, uint64_t suffix)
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

// Every taken suffix points at one further on, with only taken suffixes in
// between, so the walk from any suffix to the next free one moves forward
// and meets each taken suffix at most once: it ends within `used` steps.
bool Assigner::next_free(Frame &frame, uint64_t start, uint64_t *slot)
{
    if (frame.used >= frame.capacity) return false;
    uint64_t at = start;
    for (uint64_t steps = 0; steps <= frame.used; steps++) {
        auto here = frame.onward.find(at);
        if (here == frame.onward.end()) {
            *slot = at;
            return true;
        }
        auto next = frame.onward.find(here->second);
        if (next != frame.onward.end()) here->second = next->second;
        at = here->second;
    }
    return false;
}

void Assigner::mark_taken(Frame &frame, uint64_t slot)
{
    frame.onward[slot] = (slot + 1) % frame.capacity;
    frame.used++;
}

std::string Assigner::assign(std::string_view host, const Claim &claim)
{
    dos_names::AliasParts parts = dos_names::alias_parts(host);
    for (int length = kFirstSuffix; length <= kLastSuffix; length++) {
        std::string key(kept_base(parts, length));
        key += '.' + parts.ext + '~' + static_cast<char>('0' + length);
        Frame &frame = frames_[key];
        if (frame.capacity == 0) frame.capacity = suffix_count(length);
        uint64_t start = (length == kFirstSuffix ? parts.hash : parts.wide_hash) % frame.capacity;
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
