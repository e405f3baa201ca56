#include "table.h"

namespace fat {

bool Table::load(const Window &window, const Geometry &g, std::string *why)
{
    g_ = g;
    // Only the entries of the volume's clusters are read: a FAT may be
    // sized for more.
    uint64_t need = (static_cast<uint64_t>(g.clusters) + 2) * static_cast<uint64_t>(g.bits) / 8 + 2;
    uint64_t fat_bytes = static_cast<uint64_t>(g.fat_sectors) * g.sector_bytes;
    need = (need + g.sector_bytes - 1) / g.sector_bytes * g.sector_bytes;
    if (need > fat_bytes) need = fat_bytes;
    bytes_.assign(need, 0);
    if (!window.read(g.fat_offset, bytes_.data(), bytes_.size())) {
        *why = "the FAT cannot be read";
        return false;
    }
    return true;
}

uint32_t Table::get(uint32_t c) const
{
    uint64_t at;
    switch (g_.bits) {
    case 12:
        at = c + c / 2;
        if (at + 1 >= bytes_.size()) return 0;
        return c & 1 ? static_cast<uint32_t>(le16(&bytes_[at]) >> 4) : le16(&bytes_[at]) & 0xFFFu;
    case 16:
        at = static_cast<uint64_t>(c) * 2;
        return at + 1 < bytes_.size() ? le16(&bytes_[at]) : 0;
    default:
        at = static_cast<uint64_t>(c) * 4;
        return at + 3 < bytes_.size() ? le32(&bytes_[at]) & 0x0FFFFFFFu : 0;
    }
}

void Table::mark(uint64_t byte)
{
    dirty_.insert(static_cast<uint32_t>(byte / g_.sector_bytes));
}

void Table::set(uint32_t c, uint32_t v)
{
    uint64_t at;
    switch (g_.bits) {
    case 12: {
        at = c + c / 2;
        if (at + 1 >= bytes_.size()) return;
        uint32_t old = le16(&bytes_[at]);
        uint32_t now = c & 1 ? (old & 0x000F) | (v & 0xFFF) << 4 : (old & 0xF000) | (v & 0xFFF);
        put16(&bytes_[at], now);
        mark(at);
        mark(at + 1);
        return;
    }
    case 16:
        at = static_cast<uint64_t>(c) * 2;
        if (at + 1 >= bytes_.size()) return;
        put16(&bytes_[at], v);
        mark(at);
        return;
    default:
        at = static_cast<uint64_t>(c) * 4;
        if (at + 3 >= bytes_.size()) return;
        // The top four bits are reserved and kept as found.
        put32(&bytes_[at], (le32(&bytes_[at]) & 0xF0000000u) | (v & 0x0FFFFFFFu));
        mark(at);
        return;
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

Status Table::chain(uint32_t first, std::vector<uint32_t> *out) const
{
    out->clear();
    uint32_t c = first;
    while (true) {
        // Every cluster can appear once: a longer chain has a loop.
        if (!g_.readable(c) || out->size() >= g_.clusters) return GENERAL_FAILURE;
        out->push_back(c);
        uint32_t next = get(c);
        if (is_end(next)) return OK;
        c = next;  // free (0), bad and reserved values fail the range check
    }
}

uint32_t Table::free_count()
{
    if (!counted_) {
        free_ = 0;
        for (uint32_t c = 2; g_.readable(c); c++) {
            if (get(c) == 0) free_++;
        }
        counted_ = true;
    }
    return free_;
}

uint32_t Table::take()
{
    if (free_count() == 0) return 0;
    for (uint32_t n = 0; n < g_.present; n++) {
        uint32_t c = next_ + n;
        if (!g_.readable(c)) c = 2 + (c - 2) % g_.present;
        if (get(c) != 0) continue;
        set(c, end_mark());
        free_--;
        next_ = c + 1;
        return c;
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

bool Table::flush(Window &window)
{
    bool ok = true;
    uint64_t copy_bytes = static_cast<uint64_t>(g_.fat_sectors) * g_.sector_bytes;
    for (uint32_t i = 0; i < g_.fats; i++) {
        for (uint32_t s : dirty_) {
            uint64_t at = static_cast<uint64_t>(s) * g_.sector_bytes;
            uint64_t n = bytes_.size() - at < g_.sector_bytes ? bytes_.size() - at : g_.sector_bytes;
            ok = window.write(g_.fat_offset + i * copy_bytes + at, &bytes_[at], n) && ok;
        }
    }
    dirty_.clear();
    return write_fsinfo(window) && ok;
}

// FAT32's FSInfo sector keeps a free-cluster count and where to look next.
// It is only a hint, never trusted on reading, but other systems use it.
bool Table::write_fsinfo(Window &window)
{
    if (g_.bits != 32 || g_.fsinfo_sector == 0 || !counted_) return true;
    std::vector<uint8_t> s(g_.sector_bytes);
    uint64_t at = static_cast<uint64_t>(g_.fsinfo_sector) * g_.sector_bytes;
    if (!window.read(at, s.data(), s.size())) return false;
    if (le32(&s[0]) != 0x41615252u || le32(&s[484]) != 0x61417272u) return true;
    put32(&s[488], free_);
    put32(&s[492], g_.readable(next_) ? next_ : 2);
    return window.write(at, s.data(), s.size());
}

}  // namespace fat
