#include "volume.h"

#include "partitions.h"

#include "../../start/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fat {
namespace {

constexpr size_t kRecentDirs = 16;
constexpr uint64_t kRecentSlots = 131072;  // two full directories, or many small ones
constexpr size_t kFreeBatch = 8;  // changed windows of the table written at once while freeing
constexpr size_t kBootRead = 4096;  // the largest sector that holds a boot sector

bool read_boot(const Image &image, uint64_t offset, uint64_t size, Geometry *g, std::string *why)
{
    uint8_t s[kBootRead] = {};
    size_t n = size < kBootRead ? static_cast<size_t>(size) : kBootRead;
    if (n < 512 || !image.read(offset, s, n)) {
        *why = "too small for a boot sector";
        return false;
    }
    return read_boot_sector(s, size, g, why);
}

}  // namespace

void stored_name(const std::string &name, uint8_t *raw)
{
    std::memset(raw, ' ', 11);
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::memcpy(raw, base.data(), std::min<size_t>(base.size(), 8));
    std::memcpy(raw + 8, ext.data(), std::min<size_t>(ext.size(), 3));
    if (raw[0] == 0xE5) raw[0] = 0x05;  // E5h marks a deleted entry
}

std::unique_ptr<Volume> Volume::mount(std::shared_ptr<Image> image, int number, std::string *why)
{
    Geometry g;
    uint64_t offset = 0, size = image->size();
    std::string whole_why;
    if (number != 0 || !read_boot(*image, 0, size, &g, &whole_why)) {
        std::vector<Partition> parts = read_partitions(*image);
        const Partition *pick = nullptr;
        for (const Partition &p : parts) {
            if (number != 0 ? p.number == number : is_fat_type(p.type)) {
                pick = &p;
                break;
            }
        }
        if (pick == nullptr) {
            if (number != 0) {
                *why = "no partition " + std::to_string(number);
            } else {
                *why = parts.empty() ? "no FAT volume (" + whole_why + ") and no partition table"
                                     : "no FAT partition";
            }
            return nullptr;
        }
        offset = pick->offset;
        size = pick->size;
        std::string part_why;
        if (!read_boot(*image, offset, size, &g, &part_why)) {
            *why = "partition " + std::to_string(pick->number) + ": " + part_why;
            return nullptr;
        }
    }
    std::unique_ptr<Volume> v(new Volume);
    v->label_ = image->path() + (number != 0 ? "@" + std::to_string(number) : "");
    v->window_ = Window(std::move(image), offset, size);
    v->g_ = g;
    if (!v->table_.load(v->window_, v->g_, why)) return nullptr;
    return v;
}

Space Volume::space()
{
    return Space{g_.sector_bytes, g_.cluster_sectors, g_.clusters, table_.free_count()};
}

void Volume::report(const std::vector<std::string> &names, size_t depth, const char *why)
{
    std::string path = "\\";
    for (size_t i = 0; i < depth && i < names.size(); i++) path += (i > 0 ? "\\" : "") + names[i];
    if (!reported_.insert(path).second) return;
    // The line a host directory that cannot be read gets.
    std::fprintf(stderr, "qtools: cannot read directory %s:%s: %s\n", label_.c_str(), path.c_str(), why);
}

// The few directories used last stay, and never more than a few megabytes
// of them: a directory may hold 65,536 entries.
void Volume::keep_recent(const std::shared_ptr<Dir> &dir)
{
    recent_.push_back(dir);
    uint64_t slots = 0;
    for (const auto &d : recent_) slots += d->slots();
    while (recent_.size() > 1 && (recent_.size() > kRecentDirs || slots > kRecentSlots)) {
        slots -= recent_.front()->slots();
        recent_.pop_front();
    }
}

Status Volume::dir_at(uint32_t cluster, std::shared_ptr<Dir> *out, Damage *why)
{
    *why = Damage::NONE;
    auto it = live_.find(cluster);
    if (it != live_.end() && (*out = it->second.lock())) {
        // The directories used last stay: a walk comes back to the root and
        // the parents of where it is for every path it resolves.
        auto at = std::find(recent_.begin(), recent_.end(), *out);
        if (at != recent_.end()) recent_.erase(at);
        keep_recent(*out);
        return OK;
    }
    // A directory is read only from an image that still holds it: one cut
    // short under the run would show its directories as missing.
    if (!window_.intact()) return NOT_READY;
    Status st = Dir::read(window_, g_, table_, cluster, out, why);
    if (st != OK) return gone() ? Status{NOT_READY} : st;
    if (live_.size() > 4 * kRecentDirs) {
        for (auto i = live_.begin(); i != live_.end();) i = i->second.expired() ? live_.erase(i) : std::next(i);
    }
    live_[cluster] = *out;
    keep_recent(*out);
    return OK;
}

Status Volume::open_dir(const std::vector<std::string> &names, std::shared_ptr<Dir> *out)
{
    if (gone()) return NOT_READY;
    std::shared_ptr<Dir> cur;
    Damage why;
    Status st = dir_at(root_key(), &cur, &why);
    if (st == GENERAL_FAILURE) report(names, 0, damage_text(why));
    if (st != OK) return st;
    // A directory entry that leads back to the root or to one of its own
    // ancestors would make the tree endless.
    std::vector<uint32_t> ancestors{root_key()};
    for (size_t depth = 0; depth < names.size(); depth++) {
        const Entry *e = cur->find(names[depth]);
        if (e == nullptr || (e->attr & ATTR_DIRECTORY) == 0) return PATH_NOT_FOUND;
        uint32_t c = e->cluster;
        if (c == 0 || std::find(ancestors.begin(), ancestors.end(), c) != ancestors.end()) {
            report(names, depth + 1, "it holds itself or a directory above it");
            return GENERAL_FAILURE;
        }
        std::shared_ptr<Dir> next;
        st = dir_at(c, &next, &why);
        if (st == GENERAL_FAILURE) report(names, depth + 1, damage_text(why));
        if (st != OK) return st;
        ancestors.push_back(c);
        cur = std::move(next);
    }
    *out = std::move(cur);
    return OK;
}

Status Volume::lookup(const std::vector<std::string> &dir, const std::string &name, Ref *out)
{
    std::shared_ptr<Dir> d;
    Status st = open_dir(dir, &d);
    if (st != OK) return st;
    const Entry *e = d->find(name);
    if (e == nullptr) return FILE_NOT_FOUND;
    out->dir = std::move(d);
    out->slot = e->slot;
    return OK;
}

Status Volume::set_attr(const Ref &ref, uint8_t attr)
{
    if (gone()) return NOT_READY;
    if (!writable()) return ACCESS_DENIED;
    uint8_t raw[SLOT];
    std::memcpy(raw, ref.dir->raw(ref.slot), SLOT);
    if (raw[11] == attr) return OK;
    raw[11] = attr;
    return ref.dir->store(window_, ref.slot, raw) ? Status{OK} : failed();
}

Status Volume::set_stamp(const Ref &ref, uint16_t date, uint16_t time)
{
    if (gone()) return NOT_READY;
    if (!writable()) return ACCESS_DENIED;
    uint8_t raw[SLOT];
    std::memcpy(raw, ref.dir->raw(ref.slot), SLOT);
    put16(raw + 22, time);
    put16(raw + 24, date);
    return ref.dir->store(window_, ref.slot, raw) ? Status{OK} : failed();
}

// What a run killed between any two writes leaves is what fsck.fat
// reclaims or passes: lost clusters (taken, named by no entry), FAT copies
// that differ only where the first is the consistent one, and a
// free-cluster hint off by no more than those lost clusters; never an entry
// that names a free cluster, nor two files sharing one. Hence the order of
// the writes below: a cluster is taken in every copy before anything names
// it, and nothing names a cluster any more before a copy frees it; the hint
// is written while the clusters it changes by are lost, so that it is right
// whether they count as taken or as free.

// A full directory other than FAT12/16's fixed root grows by a zeroed
// cluster: the cluster is written first; then, on FAT32, it is taken in
// every copy (a lost cluster) and the hint counts it taken; then every copy
// links it to the directory's chain; only then does an entry go into it.
Status Volume::grow(Dir &dir)
{
    if (dir.fixed()) return ACCESS_DENIED;
    if (static_cast<uint64_t>(dir.slots()) + g_.cluster_bytes / SLOT > 65536) return ACCESS_DENIED;
    uint32_t c = table_.take();
    if (c == 0) return gone() ? NOT_READY : ACCESS_DENIED;
    std::vector<uint8_t> zero(g_.cluster_bytes, 0);
    if (!window_.write(g_.cluster_offset(c), zero.data(), zero.size())) {
        table_.release(c);
        return failed();
    }
    // Without a hint the cluster may be taken and linked in one write of
    // each copy: between the copies the first is ahead, and consistent.
    if (table_.has_hint() && (!table_.flush() || !table_.write_hint())) return failed();
    table_.set(dir.last_cluster(), c);
    if (!table_.flush()) return failed();
    dir.extend(c);
    return OK;
}

// Frees a chain already followed to its end: the hint first counts its
// clusters free (they are lost clusters now, named by no entry), then every
// copy frees them, a batch of windows at a time, first copy first.
Status Volume::free_chain(uint32_t first, uint64_t count)
{
    if (table_.has_hint()) {
        table_.free_count();
        if (!table_.write_hint(static_cast<uint32_t>(count))) return failed();
    }
    uint32_t c = first;
    for (uint64_t i = 0; i < count; i++) {
        uint32_t next = table_.get(c);
        table_.release(c);
        if (table_.dirty_windows() >= kFreeBatch && !table_.flush()) return failed();
        if (table_.is_end(next)) break;
        c = next;
    }
    return table_.flush() ? Status{OK} : failed();
}

// DOS empties a file that is created over: the entry is written first, so
// that the clusters it no longer names can be freed after. An empty file
// names no clusters; where its entry names some all the same (a damaged
// disk), they may be another file's, and they are left as they are: at
// worst lost clusters, which fsck.fat reclaims.
Status Volume::truncate(const Ref &ref, uint8_t attr, uint16_t date, uint16_t time)
{
    const Entry &e = ref.entry();
    uint32_t first = e.size != 0 ? e.cluster : 0;
    uint64_t count = 0;
    if (first != 0) {
        Status st = table_.measure(first, &count);
        if (st != OK) return gone() ? Status{NOT_READY} : st;  // nothing is written near a damaged chain
    }
    uint8_t raw[SLOT];
    std::memcpy(raw, ref.dir->raw(ref.slot), SLOT);
    raw[11] = static_cast<uint8_t>(attr | ATTR_ARCHIVE);
    put16(raw + 20, 0);
    put16(raw + 22, time);
    put16(raw + 24, date);
    put16(raw + 26, 0);
    put32(raw + 28, 0);
    if (!ref.dir->store(window_, ref.slot, raw)) return failed();
    return first != 0 ? free_chain(first, count) : Status{OK};
}

Status Volume::create(const std::vector<std::string> &dir, const std::string &name, uint8_t attr,
                      uint16_t date, uint16_t time, Ref *out)
{
    std::shared_ptr<Dir> d;
    Status st = open_dir(dir, &d);
    if (st != OK) return st;
    if (!writable()) return ACCESS_DENIED;
    // The writes below are one step: a second break's sudden exit waits for
    // its end (two seconds at most).
    machine::Unbroken step;
    if (const Entry *e = d->find(name)) {
        if (e->attr & (ATTR_READONLY | ATTR_DIRECTORY | ATTR_VOLUME)) return ACCESS_DENIED;
        out->dir = d;
        out->slot = e->slot;
        return truncate(*out, attr, date, time);
    }
    long slot = d->free_slot();
    if (slot < 0) {
        uint32_t before = d->slots();
        st = grow(*d);
        if (st != OK) return st;
        slot = before;
    }
    uint8_t raw[SLOT] = {};
    stored_name(name, raw);
    raw[11] = static_cast<uint8_t>(attr | ATTR_ARCHIVE);
    put16(raw + 14, time);  // created
    put16(raw + 16, date);
    put16(raw + 18, date);  // last access
    put16(raw + 22, time);  // written
    put16(raw + 24, date);
    if (!d->store(window_, static_cast<uint32_t>(slot), raw)) return failed();
    out->dir = d;
    out->slot = static_cast<uint32_t>(slot);
    return OK;
}

}  // namespace fat
