/*
 * Reads a FAT directory whole into memory, lists its live entries and writes single slots back.
 * Dir::read fills bytes_ from the fixed root or from a cluster chain, and parse derives the entry
 * list and its lookups by name and by slot from those bytes. store changes the image first, then
 * bytes_, then the list, so the three stay in step. Slot numbers stay valid when the list is
 * rebuilt; pointers to entries do not.
 */
#include "directory.h"

namespace fat {
namespace {

// DOS's own limit: a directory holds at most 65,536 entries. A chain longer
// than that is treated as damaged rather than read into memory.
constexpr uint64_t kMaxDirBytes = 65536ull * SLOT;

char upper(uint8_t c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

}  // namespace

std::string shown_name(const uint8_t *raw)
{
    std::string base, ext;
    // A first byte of 0xE5 marks a deleted slot, so a name that really begins with 0xE5 is stored
    // with 0x05 there.
    for (int i = 0; i < 8; i++) base += upper(i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i]);
    for (int i = 8; i < 11; i++) ext += upper(raw[i]);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

Entry parse_entry(const uint8_t *raw, int bits)
{
    Entry e;
    e.name = shown_name(raw);
    e.attr = raw[11];
    e.time = le16(raw + 22);
    e.date = le16(raw + 24);
    e.cluster = le16(raw + 26);
    // The high half of the cluster number is taken on FAT32 alone; FAT12/16 numbers fit in the low
    // word.
    if (bits == 32) e.cluster |= static_cast<uint32_t>(le16(raw + 20)) << 16;
    e.size = le32(raw + 28);
    return e;
}

Status Dir::read(const Window &w, const Geometry &g, Table &t, uint32_t cluster,
                 std::shared_ptr<Dir> *out, Damage *why)
{
    *why = Damage::NONE;
    auto d = std::make_shared<Dir>();
    d->g_ = &g;
    d->cluster_ = cluster;
    if (cluster == 0) {
        uint64_t bytes = static_cast<uint64_t>(g.root_entries) * SLOT;
        d->slot_count_ = g.root_entries;
        // Rounded up to whole sectors because store rewrites a full sector: 20 entries are 640
        // bytes and take 1024 at 512 per sector. slot_count_ stays at 20, so the padding is not
        // offered as slots.
        d->bytes_.resize((bytes + g.sector_bytes - 1) / g.sector_bytes * g.sector_bytes);
        if (!w.read(g.root_offset, d->bytes_.data(), d->bytes_.size())) {
            *why = Damage::UNREAD;
            return GENERAL_FAILURE;
        }
    } else {
        // The limit is in clusters: 2 MiB of entries at 4096 bytes a cluster allows a chain of
        // 512.
        uint64_t most = kMaxDirBytes / g.cluster_bytes;
        Status st = t.chain(cluster, most > 0 ? most : 1, &d->clusters_, why);
        if (st != OK) return st;
        d->bytes_.resize(d->clusters_.size() * g.cluster_bytes);
        d->slot_count_ = static_cast<uint32_t>(d->bytes_.size() / SLOT);
        // Adjacent clusters are read in one go.
        size_t i = 0;
        // Clusters 5, 6, 7, 10 become one read of three clusters and one read of a single cluster.
        while (i < d->clusters_.size()) {
            size_t run = 1;
            while (i + run < d->clusters_.size() && d->clusters_[i + run] == d->clusters_[i] + run) run++;
            if (!w.read(g.cluster_offset(d->clusters_[i]), &d->bytes_[i * g.cluster_bytes],
                        run * g.cluster_bytes)) {
                *why = Damage::UNREAD;
                return GENERAL_FAILURE;
            }
            i += run;
        }
    }
    d->parse();
    *out = std::move(d);
    return OK;
}

// Rebuilds the list and its lookups from bytes_, in rising slot order, which a listing's binary
// search by slot relies on. handed_ is kept: it holds slot numbers, and find checks the name again
// before using one.
void Dir::parse()
{
    entries_.clear();
    index_.clear();
    by_slot_.clear();
    twice_.clear();
    for (uint32_t s = 0; s < slots(); s++) {
        const uint8_t *r = raw(s);
        if (r[0] == 0x00) break;
        if (r[0] == 0xE5 || (r[11] & 0x3F) == ATTR_LONG_NAME) continue;
        Entry e = parse_entry(r, g_->bits);
        e.slot = s;
        // A second entry under one name is reached by find, and by the calls
        // that name what find handed out.
        if ((e.attr & ATTR_VOLUME) == 0 && !index_.emplace(e.name, entries_.size()).second)
            twice_.insert(e.name);
        // The size before push_back is the index the entry is about to get. Labels are listed here
        // too but kept out of index_, so find does not return them.
        by_slot_.emplace(s, entries_.size());
        entries_.push_back(std::move(e));
    }
}

const Entry *Dir::find(const std::string &name) const
{
    if (!twice_.empty() && twice_.count(name) != 0) {
        auto h = handed_.find(name);
        // The slot may have been deleted or renamed since it was handed out; then the first entry
        // of that name is used.
        const Entry *e = h == handed_.end() ? nullptr : at_slot(h->second);
        if (e != nullptr && e->name == name) return e;
    }
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

void Dir::handed_out(const Entry &e)
{
    // Only a damaged directory holds a name twice; a sound one keeps nothing.
    if (!twice_.empty() && twice_.count(e.name) != 0) handed_[e.name] = e.slot;
}

const Entry *Dir::at_slot(uint32_t slot) const
{
    auto it = by_slot_.find(slot);
    return it == by_slot_.end() ? nullptr : &entries_[it->second];
}

// Takes the lowest slot that is deleted or unused, so gaps are filled before the end mark is
// moved.
long Dir::free_slot() const
{
    for (uint32_t s = 0; s < slots(); s++) {
        if (raw(s)[0] == 0x00 || raw(s)[0] == 0xE5) return s;
    }
    return -1;
}

// The slot must be below slots(); nothing here checks it. With 2048-byte clusters, slot 70 is byte
// 2240, which is byte 192 of the chain's second cluster.
uint64_t Dir::slot_offset(uint32_t slot) const
{
    uint64_t byte = static_cast<uint64_t>(slot) * SLOT;
    if (fixed()) return g_->root_offset + byte;
    uint32_t c = clusters_[byte / g_->cluster_bytes];
    return g_->cluster_offset(c) + byte % g_->cluster_bytes;
}

bool Dir::store(Window &w, uint32_t slot, const uint8_t *raw_entry)
{
    uint64_t at = slot_offset(slot);
    uint32_t in_sector = static_cast<uint32_t>(at % g_->sector_bytes);
    // Start of the same sector within bytes_: slot 20 is byte 640, 128 into its 512-byte sector,
    // so first is 512.
    size_t first = static_cast<size_t>(slot) * SLOT - in_sector;
    std::vector<uint8_t> sector(bytes_.begin() + static_cast<long>(first),
                                bytes_.begin() + static_cast<long>(first + g_->sector_bytes));
    std::copy(raw_entry, raw_entry + SLOT, sector.begin() + in_sector);
    // The image is written before memory, so a failed write leaves bytes_ and the entries
    // unchanged.
    if (!w.write(at - in_sector, sector.data(), sector.size())) return false;
    std::copy(sector.begin(), sector.end(), bytes_.begin() + static_cast<long>(first));
    // A change of attributes or stamps keeps the entry where it is; only a
    // new entry makes the list be read again.
    Entry now = parse_entry(raw_entry, g_->bits);
    now.slot = slot;
    auto it = by_slot_.find(slot);
    // A changed name, or a slot turned deleted or long-name, also takes the parse path: index_ is
    // keyed by name, and the list leaves such slots out.
    if (it != by_slot_.end() && entries_[it->second].name == now.name && raw_entry[0] != 0xE5 &&
        (raw_entry[11] & 0x3F) != ATTR_LONG_NAME) {
        entries_[it->second] = now;
    } else {
        parse();
    }
    return true;
}

// Fits a chained directory only, as slot_offset ignores clusters_ for the fixed root. No parse is
// needed: zeroed slots read as end marks and add no entry, but free_slot can now find them.
void Dir::extend(uint32_t cluster)
{
    clusters_.push_back(cluster);
    bytes_.resize(bytes_.size() + g_->cluster_bytes, 0);
    slot_count_ = static_cast<uint32_t>(bytes_.size() / SLOT);
}

}  // namespace fat
