#include "drive.h"

#include "../host/aliases.h"
#include "../../text/cp437.h"
#include "../../dos/stamps.h"
#include "client.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

namespace smb {
namespace {

using dos_kind::Found;
using dos_kind::Names;

// SMB's word for "no attribute": a zero word means "leave as it is". The
// other bits are DOS's own.
constexpr uint16_t NORMAL = 0x80;

// One entry of a listed directory under its DOS name.
struct Entry {
    std::string dos_name;
    std::string name;  // the server's
    uint16_t word = 0; // the server's attribute word
    bool is_dir = false;
    uint64_t size = 0;
    time_t mtime = 0;

    uint8_t attr() const
    {
        return static_cast<uint8_t>(word & (dos_codes::ATTR_CHANGEABLE | dos_codes::ATTR_DIRECTORY));
    }
};

// A directory as one listing found it: its entries in DOS name order, and
// "." and ".." as the server lists them (shown below the root only).
struct Dir {
    std::string url;
    std::vector<Entry> entries;
    Entry dot, dotdot;
    bool has_dots = false;

    Entry *find(const std::string &dos_name)
    {
        auto it = std::lower_bound(entries.begin(), entries.end(), dos_name,
                                   [](const Entry &e, const std::string &n) { return e.dos_name < n; });
        if (it == entries.end() || it->dos_name != dos_name) return nullptr;
        return &*it;
    }
};

// Every entry gets one 8.3 name, as on host drives: a name that upper-cased
// is 8.3 keeps it, the first in byte order winning a clash; then a short
// name the server gives, where no entry holds it yet; every other name takes
// the alias the host kind would give it, so a share's names read alike
// through a mount and without one.
std::vector<Entry> name_all(std::vector<Entry> entries, std::vector<std::string> short_names)
{
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].name < entries[b].name; });
    std::unordered_set<std::string> taken;
    taken.reserve(entries.size() * 2);
    std::vector<size_t> rest;
    for (size_t i : order) {
        std::string n = dos_aliases::as_83(entries[i].name);
        if (!n.empty() && taken.insert(n).second) {
            entries[i].dos_name = std::move(n);
        } else {
            rest.push_back(i);
        }
    }
    std::vector<size_t> need_alias;
    for (size_t i : rest) {
        std::string n = short_names[i].empty() ? "" : dos_aliases::as_83(short_names[i]);
        if (!n.empty() && taken.insert(n).second) {
            entries[i].dos_name = std::move(n);
        } else {
            need_alias.push_back(i);
        }
    }
    dos_aliases::Assigner aliases;
    auto claim = [&taken](const std::string &alias) { return taken.insert(alias).second; };
    for (size_t i : need_alias) entries[i].dos_name = aliases.assign(entries[i].name, claim);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry &e) { return e.dos_name.empty(); }),
                  entries.end());
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.dos_name < b.dos_name; });
    return entries;
}

// The drive's state, shared by the drive and the files open on it: the
// share's root URL and the directories listed so far. A find-first lists
// its directory again; a lookup uses the last listing, which the run's own
// changes keep up to date (another client's meanwhile are not seen until
// the next find, as on a network drive under DOS).
class Share {
public:
    explicit Share(std::string base) : base_(std::move(base)) {}

    dos_codes::Status dir(const Names &names, bool fresh, std::shared_ptr<Dir> *out)
    {
        if (!fresh) {
            auto it = dirs_.find(names);
            if (it != dirs_.end()) {
                *out = it->second;
                return dos_codes::OK;
            }
        }
        std::string url = base_;
        if (!names.empty()) {
            Names up(names.begin(), names.end() - 1);
            std::shared_ptr<Dir> parent;
            dos_codes::Status st = dir(up, false, &parent);
            if (st != dos_codes::OK) return st;
            Entry *e = parent->find(names.back());
            if (e == nullptr || !e->is_dir) return dos_codes::PATH_NOT_FOUND;
            url = parent->url + "/" + encode(e->name);
        }
        std::vector<ServerEntry> listed;
        int err = list(url, &listed);
        dos_codes::Status st = status_of(err);
        if (st == dos_codes::ACCESS_DENIED) {
            // DOS has no error for a directory it may not read: it shows as
            // empty, as on a host drive, and stderr says which one, once.
            if (told_.insert(url).second)
                std::fprintf(stderr, "qtools: cannot read directory %s: %s\n", url.c_str(),
                             std::strerror(err));
        } else if (st != dos_codes::OK) {
            return st == dos_codes::FILE_NOT_FOUND ? dos_codes::Status{dos_codes::PATH_NOT_FOUND} : st;
        }
        auto d = std::make_shared<Dir>();
        d->url = url;
        std::vector<Entry> entries;
        std::vector<std::string> short_names;
        entries.reserve(listed.size());
        short_names.reserve(listed.size());
        for (ServerEntry &s : listed) {
            Entry e;
            e.name = std::move(s.name);
            e.word = s.attr;
            e.is_dir = (s.attr & dos_codes::ATTR_DIRECTORY) != 0;
            e.size = e.is_dir ? 0 : s.size;
            e.mtime = s.mtime;
            if (e.name == "." || e.name == "..") {
                e.dos_name = e.name;
                e.word = dos_codes::ATTR_DIRECTORY;
                (e.name == "." ? d->dot : d->dotdot) = std::move(e);
                continue;
            }
            if (e.name.empty()) continue;
            entries.push_back(std::move(e));
            short_names.push_back(std::move(s.short_name));
        }
        d->has_dots = !names.empty();
        d->entries = name_all(std::move(entries), std::move(short_names));
        // A walk holds a handful of directories, not the whole share.
        if (dirs_.size() > 64) dirs_.clear();
        dirs_[names] = d;
        *out = std::move(d);
        return dos_codes::OK;
    }

    // The entry of a directory by its DOS name: the directory's error, or
    // OK with *entry nullptr when the name is not there.
    dos_codes::Status lookup(const Names &names, const std::string &dos_name, std::shared_ptr<Dir> *d,
                       Entry **entry)
    {
        dos_codes::Status st = dir(names, false, d);
        if (st != dos_codes::OK) return st;
        *entry = (*d)->find(dos_name);
        return dos_codes::OK;
    }

    void forget(const Names &names) { dirs_.erase(names); }

    const std::string &base() const { return base_; }

private:
    std::string base_;
    std::map<Names, std::shared_ptr<Dir>> dirs_;
    std::set<std::string> told_;
};

void describe_entry(const Entry &e, Found *out)
{
    out->attr = e.attr();
    dos_stamp::pack(e.mtime, &out->date, &out->time);
    out->size = e.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(e.size);
    out->set_name(e.dos_name);
}

// Shares have no volume label a search could find.
class NoLabel : public dos_kind::Listing {
public:
    bool next_name(uint32_t *, std::string *) override { return false; }
    bool describe(Found *) override { return false; }
};

// "." and ".." at 0 and 1 below the root, then the entries, described from
// the listing itself: the server handed everything over in one pass.
class ShareListing : public dos_kind::Listing {
public:
    explicit ShareListing(std::shared_ptr<Dir> dir) : dir_(std::move(dir)) {}

    bool next_name(uint32_t *position, std::string *name) override
    {
        uint32_t first = dir_->has_dots ? 2 : 0;
        uint32_t count = first + static_cast<uint32_t>(dir_->entries.size());
        while (*position < count) {
            uint32_t pos = (*position)++;
            const Entry &e = pos < first ? (pos == 0 ? dir_->dot : dir_->dotdot)
                                         : dir_->entries[pos - first];
            if (e.dos_name.empty()) continue;
            at_ = &e;
            *name = e.dos_name;
            return true;
        }
        return false;
    }

    bool describe(Found *out) override
    {
        describe_entry(*at_, out);
        return true;
    }

private:
    std::shared_ptr<Dir> dir_;
    const Entry *at_ = nullptr;  // the entry next_name stepped to last
};

// An open file: the tools open files only to read and set their stamp, and
// create the daily marker empty, so no server handle stays open; a stamp
// is set by name, with the attribute word the listing holds.
class ShareFile : public dos_kind::File {
public:
    ShareFile(std::shared_ptr<Share> share, Names dir, std::string dos_name, std::string url,
              time_t mtime)
        : share_(std::move(share)), dir_(std::move(dir)), dos_name_(std::move(dos_name)),
          url_(std::move(url)), mtime_(mtime) {}

    dos_codes::Status get_time(uint16_t *date, uint16_t *time) override
    {
        dos_stamp::pack(mtime_, date, time);
        return dos_codes::OK;
    }

    dos_codes::Status set_time(uint16_t date, uint16_t time) override
    {
        time_t t = dos_stamp::unpack(date, time);
        std::shared_ptr<Dir> d;
        Entry *e = nullptr;
        uint16_t word = 0;
        if (share_->lookup(dir_, dos_name_, &d, &e) == dos_codes::OK && e != nullptr)
            word = static_cast<uint16_t>(e->word & ~NORMAL);
        int err = set_stamp(url_, word, t);
        if (err != 0) return status_of(err);
        mtime_ = t;
        if (e != nullptr) e->mtime = t;
        return dos_codes::OK;
    }

    dos_codes::Status close() override { return dos_codes::OK; }

private:
    std::shared_ptr<Share> share_;
    Names dir_;
    std::string dos_name_, url_;
    time_t mtime_;
};

class ShareDrive : public dos_kind::Drive {
public:
    explicit ShareDrive(std::string base) : share_(std::make_shared<Share>(std::move(base))) {}

    dos_codes::Status check_dir(const Names &dir) override
    {
        std::shared_ptr<Dir> d;
        return share_->dir(dir, false, &d);
    }

    dos_codes::Status list(const Names &dir, bool label, std::unique_ptr<dos_kind::Listing> *out) override
    {
        std::shared_ptr<Dir> d;
        dos_codes::Status st = share_->dir(dir, !label, &d);
        if (st != dos_codes::OK) return st;
        if (label) {
            *out = std::make_unique<NoLabel>();
        } else {
            *out = std::make_unique<ShareListing>(std::move(d));
        }
        return dos_codes::OK;
    }

    dos_codes::Status get_attr(const Names &dir, const std::string &name, uint8_t *attr) override
    {
        std::shared_ptr<Dir> d;
        Entry *e = nullptr;
        dos_codes::Status st = share_->lookup(dir, name, &d, &e);
        if (st != dos_codes::OK) return st;
        if (e == nullptr) return dos_codes::FILE_NOT_FOUND;
        *attr = e->attr();
        return dos_codes::OK;
    }

    // The bits DOS changes are set in the word the server listed, Windows'
    // other bits kept; a word left empty goes out as NORMAL. The word is
    // read from the listing alone: this library's getxattr of it answers
    // with a Unix mode of its own making.
    dos_codes::Status set_attr(const Names &dir, const std::string &name, uint8_t attr) override
    {
        std::shared_ptr<Dir> d;
        Entry *e = nullptr;
        dos_codes::Status st = share_->lookup(dir, name, &d, &e);
        if (st != dos_codes::OK) return st;
        if (e == nullptr) return dos_codes::FILE_NOT_FOUND;
        constexpr uint8_t kKind = dos_codes::ATTR_DIRECTORY | dos_codes::ATTR_VOLUME;
        if ((attr & kKind) != (e->attr() & kKind)) return dos_codes::ACCESS_DENIED;
        uint16_t old = static_cast<uint16_t>(e->word & ~NORMAL);
        uint16_t word = static_cast<uint16_t>((old & ~dos_codes::ATTR_CHANGEABLE) |
                                              (attr & dos_codes::ATTR_CHANGEABLE));
        if (word == old) return dos_codes::OK;
        int err = smb::set_attr(d->url + "/" + encode(e->name), word);
        if (err != 0) return status_of(err);
        e->word = word;
        return dos_codes::OK;
    }

    dos_codes::Status open(const Names &dir, const std::string &name, int mode,
                     std::unique_ptr<dos_kind::File> *out) override
    {
        std::shared_ptr<Dir> d;
        Entry *e = nullptr;
        dos_codes::Status st = share_->lookup(dir, name, &d, &e);
        if (st != dos_codes::OK) return st;
        if (e == nullptr) return dos_codes::FILE_NOT_FOUND;
        if (e->is_dir || (mode != 0 && (e->word & dos_codes::ATTR_READONLY))) return dos_codes::ACCESS_DENIED;
        *out = std::make_unique<ShareFile>(share_, dir, e->dos_name, d->url + "/" + encode(e->name),
                                           e->mtime);
        return dos_codes::OK;
    }

    dos_codes::Status create(const Names &dir, const std::string &name, const std::string &typed,
                       uint8_t attr, bool only_new, std::unique_ptr<dos_kind::File> *out) override
    {
        if (name.empty() || name[0] == '.') return dos_codes::PATH_NOT_FOUND;
        std::shared_ptr<Dir> d;
        Entry *e = nullptr;
        dos_codes::Status st = share_->lookup(dir, name, &d, &e);
        if (st != dos_codes::OK) return st;
        std::string server_name;
        if (e != nullptr) {
            if (only_new) return dos_codes::FILE_EXISTS;
            if (e->is_dir || (e->word & dos_codes::ATTR_READONLY)) return dos_codes::ACCESS_DENIED;
            server_name = e->name;
        } else {
            // Only a name the listing will show again as the one typed.
            server_name = cp437::to_utf8(typed);
            if (dos_aliases::as_83(server_name) != name) return dos_codes::PATH_NOT_FOUND;
        }
        std::string url = d->url + "/" + encode(server_name);
        // Of two programs making one new file, the server lets one make it.
        int err = smb::create(url, only_new);
        if (err == EEXIST && only_new) return dos_codes::FILE_EXISTS;
        if (err != 0) {
            st = status_of(err);
            return st == dos_codes::FILE_NOT_FOUND ? dos_codes::Status{dos_codes::PATH_NOT_FOUND} : st;
        }
        // Stamped by the machine's clock, not the server's, as every file
        // the machine makes, and given the attribute asked for plus archive
        // (a server gives a new file what it likes; Samba NORMAL): one call.
        time_t now = dos_stamp::now().tv_sec;
        err = set_stamp(
            url, static_cast<uint16_t>((attr & dos_codes::ATTR_CHANGEABLE) | dos_codes::ATTR_ARCHIVE),
            now);
        share_->forget(dir);
        if (err != 0) return status_of(err);
        *out = std::make_unique<ShareFile>(share_, dir, name, url, now);
        return dos_codes::OK;
    }

    // This library's statvfs puts bytes per sector in f_bsize and sectors
    // per cluster in f_frsize: the share's own geometry.
    bool space(dos_kind::Space *out) override
    {
        struct statvfs vfs;
        if (smb::statvfs(share_->base(), &vfs) != 0) return false;
        uint64_t bsize = vfs.f_bsize, frsize = vfs.f_frsize ? vfs.f_frsize : 1;
        uint64_t cluster = bsize * frsize;
        out->total_bytes = static_cast<unsigned __int128>(vfs.f_blocks) * cluster;
        out->avail_bytes = static_cast<unsigned __int128>(vfs.f_bavail) * cluster;
        auto pow2 = [](uint64_t v) { return v != 0 && (v & (v - 1)) == 0; };
        out->exact = pow2(bsize) && bsize >= 512 && bsize <= 4096 && pow2(frsize) && frsize <= 128;
        if (out->exact) {
            out->sector_bytes = static_cast<uint32_t>(bsize);
            out->cluster_sectors = static_cast<uint32_t>(frsize);
            out->total_clusters = vfs.f_blocks;
            out->free_clusters = vfs.f_bavail;
        }
        return true;
    }

    // A share is no host directory: start-up never finds its starting
    // directory in one.
    std::string host_root() const override { return ""; }
    bool dos_names_of(const std::string &, Names *) override { return false; }

private:
    std::shared_ptr<Share> share_;
};

}  // namespace

bool names_share(const std::string &text)
{
    return text.compare(0, 6, "smb://") == 0;
}

std::unique_ptr<dos_kind::Drive> open_drive(const std::string &text, std::string *why, bool *fatal)
{
    *fatal = false;
    Url url;
    std::string reason;
    bool ok = parse_url(text, &url, &reason);
    // The text is shown as the parse gives it back: without a password.
    std::string shown = url.shown.empty() ? "smb://" : url.shown;
    if (!ok) {
        *why = shown + ": " + reason;
        return nullptr;
    }
    if (!start(&reason, fatal)) {
        *why = *fatal ? reason : shown + ": " + reason;
        return nullptr;
    }
    bool is_dir = false;
    int err = stat_dir(url.base, &is_dir);
    if (err == 0 && !is_dir) err = ENOTDIR;
    if (err != 0) {
        *why = shown + ": " + std::strerror(err);
        return nullptr;
    }
    return std::make_unique<ShareDrive>(url.base);
}

}  // namespace smb
