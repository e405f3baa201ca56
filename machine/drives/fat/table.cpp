#include "table.h"

#include <algorithm>

namespace fat {
namespace {

// A window of the table: 16,384 FAT32 entries. A walk of a tree touches a
// few of them; the count of free clusters streams through the table in
// reads of several windows and keeps none of them.
constexpr uint64_t kWindowBytes = 64 * 1024;
constexpr size_t kKeptWindows = 32;      // 2 MiB of table at most, beyond changed windows
constexpr uint64_t kCountWindows = 16;   // read at once while counting

uint64_t round_up(uint64_t v, uint64_t unit)
{
    return (v + unit - 1) / unit * unit;
}

}  // namespace

const char *damage_text(Damage d)
{
    switch (d) {
    case Damage::LOOPS:
        return "its cluster chain loops";
    case Damage::LEAVES:
        return "its cluster chain leaves the volume";
    case Damage::ENDS_EARLY:
        return "its cluster chain runs into a free or bad cluster";
    case Damage::TOO_LONG:
        return "it is longer than a DOS directory can be";
    case Damage::UNREAD:
        return "the disk cannot be read there";
    case Damage::NONE:
        break;
    }
    return "damaged";
}

bool Table::load(const Window &window, const Geometry &g, std::string *why)
{
    window_ = window;
    g_ = g;
    // Only the entries of the volume's clusters are read: a FAT may be
    // sized for more.
    uint64_t need = (static_cast<uint64_t>(g.clusters) + 2) * static_cast<uint64_t>(g.bits) / 8 + 2;
    uint64_t fat_bytes = static_cast<uint64_t>(g.fat_sectors) * g.sector_bytes;
    need = round_up(need, g.sector_bytes);
    bytes_ = need < fat_bytes ? need : fat_bytes;
    // A FAT12 entry may straddle two sectors, and the whole table is a few
    // kilobytes: it is one window. FAT16 and FAT32 entries never cross a
    // window's edge.
    window_bytes_ = g.bits == 12 ? bytes_ : kWindowBytes;
    pieces_.clear();
    dirty_count_ = 0;
    counted_ = false;
    next_ = 2;
    if (piece(0) == nullptr) {
        *why = "the FAT cannot be read";
        return false;
    }
    return true;
}

bool Table::read_range(uint64_t first, uint64_t n, uint8_t *out)
{
    return window_.read(g_.fat_offset + first, out, static_cast<size_t>(n));
}

Table::Piece *Table::piece(uint64_t byte)
{
    uint64_t number = byte / window_bytes_;
    auto it = pieces_.find(number);
    if (it != pieces_.end()) {
        it->second.used = ++clock_;
        return &it->second;
    }
    if (pieces_.size() >= kKeptWindows) {
        // The window used longest ago gives way; one with changes not yet
        // written never does.
        auto oldest = pieces_.end();
        for (auto p = pieces_.begin(); p != pieces_.end(); ++p) {
            if (p->second.dirty.empty() && (oldest == pieces_.end() || p->second.used < oldest->second.used))
                oldest = p;
        }
        if (oldest != pieces_.end()) pieces_.erase(oldest);
    }
    uint64_t start = number * window_bytes_;
    if (start >= bytes_) return nullptr;
    uint64_t n = std::min(window_bytes_, bytes_ - start);
    Piece fresh;
    fresh.bytes.resize(static_cast<size_t>(n));
    if (!read_range(start, n, fresh.bytes.data())) return nullptr;
    fresh.used = ++clock_;
    return &(pieces_[number] = std::move(fresh));
}

// The n bytes of the table at `byte`, inside one window; `change` marks
// their sectors to be written.
uint8_t *Table::at(uint64_t byte, size_t n, bool change)
{
    if (byte + n > bytes_) return nullptr;
    Piece *p = piece(byte);
    if (p == nullptr) return nullptr;
    uint64_t in = byte % window_bytes_;
    if (change) {
        if (p->dirty.empty()) dirty_count_++;
        for (uint64_t b = in; b < in + n; b++) p->dirty.insert(static_cast<uint32_t>(b / g_.sector_bytes));
    }
    return &p->bytes[static_cast<size_t>(in)];
}

uint32_t Table::value_in(const uint8_t *bytes, uint64_t base, uint32_t c) const
{
    switch (g_.bits) {
    case 12: {
        uint32_t v = le16(bytes + (c + c / 2 - base));
        return c & 1 ? v >> 4 : v & 0xFFFu;
    }
    case 16:
        return le16(bytes + (static_cast<uint64_t>(c) * 2 - base));
    default:
        return le32(bytes + (static_cast<uint64_t>(c) * 4 - base)) & 0x0FFFFFFFu;
    }
}

// A cluster whose entry cannot be read counts as bad: never free, never
// part of a chain that can be trusted.
uint32_t Table::get(uint32_t c)
{
    uint64_t byte = g_.bits == 12 ? c + c / 2 : static_cast<uint64_t>(c) * (g_.bits / 8);
    size_t n = g_.bits == 32 ? 4 : 2;
    if (byte + n > bytes_) return 0;
    const uint8_t *p = at(byte, n, false);
    if (p == nullptr) return end_mark() - 8;
    return value_in(p, byte, c);
}

void Table::set(uint32_t c, uint32_t v)
{
    switch (g_.bits) {
    case 12: {
        uint8_t *p = at(c + c / 2, 2, true);
        if (p == nullptr) return;
        uint32_t old = le16(p);
        put16(p, c & 1 ? (old & 0x000F) | (v & 0xFFF) << 4 : (old & 0xF000) | (v & 0xFFF));
        return;
    }
    case 16: {
        uint8_t *p = at(static_cast<uint64_t>(c) * 2, 2, true);
        if (p != nullptr) put16(p, v);
        return;
    }
    default: {
        uint8_t *p = at(static_cast<uint64_t>(c) * 4, 4, true);
        // The top four bits are reserved and kept as found.
        if (p != nullptr) put32(p, (le32(p) & 0xF0000000u) | (v & 0x0FFFFFFFu));
        return;
    }
    }
}

uint32_t Table::end_mark() const
{
    return g_.bits == 12 ? 0xFFF : g_.bits == 16 ? 0xFFFF : 0x0FFFFFFF;
}

bool Table::is_end(uint32_t v) const
{
    return v >= (g_.bits == 12 ? 0xFF8u : g_.bits == 16 ? 0xFFF8u : 0x0FFFFFF8u);
}

// Follows a chain without trusting it. A loop is found by Brent's method,
// comparing each cluster with one remembered at powers of two, so that a
// chain costs no memory and a loop is seen within a few of its lengths.
Status Table::follow(uint32_t first, uint64_t most, std::vector<uint32_t> *out, uint64_t *count,
                     Damage *why)
{
    Damage local;
    if (why == nullptr) why = &local;
    *why = Damage::NONE;
    if (out != nullptr) out->clear();
    uint64_t n = 0, power = 1, since = 0;
    uint32_t mark = 0;
    uint32_t bad = end_mark() - 8;
    uint32_t c = first;
    Status result = GENERAL_FAILURE;
    while (true) {
        if (!g_.readable(c)) {
            *why = Damage::LEAVES;
            break;
        }
        if (c == mark || n >= g_.clusters) {
            *why = Damage::LOOPS;
            break;
        }
        if (n >= most) {
            *why = Damage::TOO_LONG;
            break;
        }
        if (out != nullptr) out->push_back(c);
        n++;
        if (++since == power) {
            mark = c;
            power *= 2;
            since = 0;
        }
        uint64_t byte = g_.bits == 12 ? c + c / 2 : static_cast<uint64_t>(c) * (g_.bits / 8);
        if (at(byte, g_.bits == 32 ? 4 : 2, false) == nullptr) {
            *why = Damage::UNREAD;
            break;
        }
        uint32_t next = get(c);
        if (is_end(next)) {
            result = OK;
            break;
        }
        if (next == 0 || next == bad) {
            *why = Damage::ENDS_EARLY;
            break;
        }
        c = next;
    }
    if (count != nullptr) *count = n;
    return result;
}

Status Table::chain(uint32_t first, uint64_t most, std::vector<uint32_t> *out, Damage *why)
{
    return follow(first, most, out, nullptr, why);
}

Status Table::measure(uint32_t first, uint64_t *count, Damage *why)
{
    return follow(first, g_.clusters, nullptr, count, why);
}

// Streams through the table in large reads; windows in memory (which may
// hold changes) count as they stand there.
uint32_t Table::free_count()
{
    if (counted_) return free_;
    free_ = 0;
    uint64_t entry_bytes = g_.bits / 8;  // FAT16 and FAT32; FAT12 is one window
    if (g_.bits == 12) {
        for (uint32_t c = 2; g_.readable(c); c++) {
            if (get(c) == 0) free_++;
        }
    } else {
        uint64_t chunk = window_bytes_ * kCountWindows;
        std::vector<uint8_t> buf;
        uint64_t end = (static_cast<uint64_t>(g_.present) + 2) * entry_bytes;
        if (end > bytes_) end = bytes_;
        for (uint64_t start = 0; start < end; start += chunk) {
            uint64_t n = std::min(chunk, bytes_ - start);
            bool have_disk = false;
            for (uint64_t w = start; w < start + n && w < end; w += window_bytes_) {
                const uint8_t *src;
                auto it = pieces_.find(w / window_bytes_);
                if (it != pieces_.end()) {
                    src = it->second.bytes.data();
                } else {
                    if (!have_disk) {
                        buf.resize(static_cast<size_t>(n));
                        if (!read_range(start, n, buf.data())) break;  // unread: counted as used
                        have_disk = true;
                    }
                    src = buf.data() + (w - start);
                }
                uint64_t stop = std::min({w + window_bytes_, end, start + n});
                uint32_t c = static_cast<uint32_t>(std::max<uint64_t>(w / entry_bytes, 2));
                for (; static_cast<uint64_t>(c) * entry_bytes < stop; c++) {
                    if (value_in(src, w, c) == 0) free_++;
                }
            }
        }
    }
    counted_ = true;
    return free_;
}

// The first free cluster from where the last was taken, round the volume
// once. Entries are read straight from the window at hand, so that a search
// through a nearly full table costs no lookup per entry.
uint32_t Table::take()
{
    if (free_count() == 0) return 0;
    uint32_t c = g_.readable(next_) ? next_ : 2;
    const Piece *p = nullptr;
    uint64_t base = 0;
    bool held = false;  // base names the window at hand (p is null where it could not be read)
    for (uint64_t n = 0; n < g_.present; n++) {
        uint64_t byte = g_.bits == 12 ? c + c / 2 : static_cast<uint64_t>(c) * (g_.bits / 8);
        size_t size = g_.bits == 32 ? 4 : 2;
        if (!held || byte < base || byte + size > base + window_bytes_) {
            base = byte / window_bytes_ * window_bytes_;
            p = piece(byte);
            held = true;
        }
        if (p != nullptr && byte + size <= base + p->bytes.size() && value_in(p->bytes.data(), base, c) == 0) {
            set(c, end_mark());
            free_--;
            next_ = c + 1;
            return c;
        }
        c = g_.readable(c + 1) ? c + 1 : 2;
    }
    return 0;
}

void Table::release(uint32_t c)
{
    if (!g_.readable(c) || get(c) == 0) return;
    free_count();  // counted before the change, so the cluster counts once
    set(c, 0);
    free_++;
}

bool Table::flush()
{
    bool ok = true;
    uint64_t copy_bytes = static_cast<uint64_t>(g_.fat_sectors) * g_.sector_bytes;
    for (uint32_t i = 0; i < g_.fats; i++) {
        for (auto &item : pieces_) {
            Piece &p = item.second;
            uint64_t base = item.first * window_bytes_;
            // Adjacent changed sectors go out in one write.
            for (auto s = p.dirty.begin(); s != p.dirty.end();) {
                uint32_t first = *s, last = *s;
                while (++s != p.dirty.end() && *s == last + 1) last = *s;
                uint64_t from = static_cast<uint64_t>(first) * g_.sector_bytes;
                uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(last + 1) * g_.sector_bytes, p.bytes.size());
                ok = window_.write(g_.fat_offset + i * copy_bytes + base + from, &p.bytes[from], to - from) && ok;
            }
        }
    }
    for (auto &item : pieces_) item.second.dirty.clear();
    dirty_count_ = 0;
    return ok;
}

bool Table::has_hint() const
{
    return g_.bits == 32 && g_.fsinfo_sector != 0;
}

// FAT32's FSInfo sector keeps a free-cluster count and where to look next.
// It is only a hint, never trusted on reading, but other systems use it.
bool Table::write_hint(uint32_t about_to_free)
{
    if (!has_hint() || !counted_) return true;
    std::vector<uint8_t> s(g_.sector_bytes);
    uint64_t at = static_cast<uint64_t>(g_.fsinfo_sector) * g_.sector_bytes;
    if (!window_.read(at, s.data(), s.size())) return false;
    if (le32(&s[0]) != 0x41615252u || le32(&s[484]) != 0x61417272u) return true;
    put32(&s[488], free_ + about_to_free);
    put32(&s[492], g_.readable(next_) ? next_ : 2);
    return window_.write(at, s.data(), s.size());
}

}  // namespace fat
