#include "drive.h"

#include "../../dos/names.h"
#include "../../dos/stamps.h"
#include "volume.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace fat {
namespace {

using dos_kind::Found;
using dos_kind::Names;

bool is_label(const Entry &e)
{
    return (e.attr & ATTR_VOLUME) != 0;
}

// Positions are slots of the directory, so that an entry the run creates
// meanwhile neither hides nor repeats another.
class ImageListing : public dos_kind::Listing {
public:
    ImageListing(std::shared_ptr<Volume> v, std::shared_ptr<Dir> dir, bool label)
        : v_(std::move(v)), dir_(std::move(dir)), label_(label) {}

    bool next_name(uint32_t *position, std::string *name) override
    {
        // An image cut short under the run has nothing left to find.
        if (v_->gone()) return false;
        const std::vector<Entry> &entries = dir_->entries();
        auto it = std::lower_bound(entries.begin(), entries.end(), *position,
                                   [](const Entry &e, uint32_t slot) { return e.slot < slot; });
        for (; it != entries.end(); ++it) {
            if (is_label(*it) != label_) continue;
            *position = it->slot + 1;
            at_ = &*it;
            *name = it->name;
            return true;
        }
        *position = dir_->slots();
        return false;
    }

    bool describe(Found *out) override
    {
        if (v_->gone()) return false;
        // The calls that follow by name mean this entry, also where a
        // damaged directory holds its name twice.
        dir_->handed_out(*at_);
        out->attr = at_->attr;
        out->date = at_->date;
        out->time = at_->time;
        out->size = (at_->attr & ATTR_DIRECTORY) ? 0 : at_->size;
        out->set_name(at_->name);
        return true;
    }

private:
    std::shared_ptr<Volume> v_;
    std::shared_ptr<Dir> dir_;
    bool label_;
    const Entry *at_ = nullptr;  // the entry next_name stepped to last
};

void now_stamp(uint16_t *date, uint16_t *time)
{
    dos_stamp::pack(dos_stamp::now().tv_sec, date, time);
}

// An open file: the tools open files only to read and set their stamp, and
// create the daily marker empty, so nothing waits to be written at close.
class ImageFile : public dos_kind::File {
public:
    ImageFile(std::shared_ptr<Volume> v, Ref ref) : v_(std::move(v)), ref_(std::move(ref)) {}

    dos_codes::Status get_time(uint16_t *date, uint16_t *time) override
    {
        if (v_->gone()) return NOT_READY;
        *date = ref_.entry().date;
        *time = ref_.entry().time;
        return dos_codes::OK;
    }
    dos_codes::Status set_time(uint16_t date, uint16_t time) override
    {
        return v_->set_stamp(ref_, date, time);
    }
    dos_codes::Status close() override { return dos_codes::OK; }

private:
    std::shared_ptr<Volume> v_;  // a handle keeps its volume, whatever happens to the drive
    Ref ref_;
};

class ImageDrive : public dos_kind::Drive {
public:
    explicit ImageDrive(std::shared_ptr<Volume> v) : v_(std::move(v)) {}

    dos_codes::Status check_dir(const Names &dir) override
    {
        std::shared_ptr<Dir> d;
        return v_->open_dir(dir, &d);
    }

    dos_codes::Status list(const Names &dir, bool label, std::unique_ptr<dos_kind::Listing> *out) override
    {
        std::shared_ptr<Dir> d;
        Status st = v_->open_dir(dir, &d);
        if (st != OK) return st;
        *out = std::make_unique<ImageListing>(v_, std::move(d), label);
        return dos_codes::OK;
    }

    dos_codes::Status get_attr(const Names &dir, const std::string &name, uint8_t *attr) override
    {
        Ref ref;
        Status st = v_->lookup(dir, name, &ref);
        if (st == OK) *attr = ref.entry().attr;
        return st;
    }

    // The directory and volume bits are the entry's for good, as on DOS;
    // bits DOS has no meaning for stay as stored.
    dos_codes::Status set_attr(const Names &dir, const std::string &name, uint8_t attr) override
    {
        Ref ref;
        Status st = v_->lookup(dir, name, &ref);
        if (st != OK) return st;
        uint8_t now = ref.entry().attr;
        constexpr uint8_t kFixed = ATTR_DIRECTORY | ATTR_VOLUME;
        if ((attr & kFixed) != (now & kFixed)) return dos_codes::ACCESS_DENIED;
        return v_->set_attr(ref, static_cast<uint8_t>((now & ~ATTR_CHANGEABLE) | (attr & ATTR_CHANGEABLE)));
    }

    dos_codes::Status open(const Names &dir, const std::string &name, int mode,
                     std::unique_ptr<dos_kind::File> *out) override
    {
        Ref ref;
        Status st = v_->lookup(dir, name, &ref);
        if (st != OK) return st;
        uint8_t attr = ref.entry().attr;
        if (attr & (ATTR_DIRECTORY | ATTR_VOLUME)) return dos_codes::ACCESS_DENIED;
        if (mode != 0 && ((attr & ATTR_READONLY) || !v_->writable())) return dos_codes::ACCESS_DENIED;
        *out = std::make_unique<ImageFile>(v_, std::move(ref));
        return dos_codes::OK;
    }

    dos_codes::Status create(const Names &dir, const std::string &name, const std::string &,
                       uint8_t attr, bool only_new, std::unique_ptr<dos_kind::File> *out) override
    {
        // A name with no base (".DAT") is none DOS can hold.
        if (name.empty() || name[0] == '.') return dos_codes::PATH_NOT_FOUND;
        // The image is this run's alone: what is not there now is not made
        // by anyone else before the create.
        uint8_t existing = 0;
        if (only_new && get_attr(dir, name, &existing) == dos_codes::OK) return dos_codes::FILE_EXISTS;
        uint16_t date, time;
        now_stamp(&date, &time);
        Ref ref;
        Status st = v_->create(dir, name, attr & ATTR_CHANGEABLE,
                               date, time, &ref);
        if (st != OK) return st;
        *out = std::make_unique<ImageFile>(v_, std::move(ref));
        return dos_codes::OK;
    }

    bool space(dos_kind::Space *out) override
    {
        if (v_->gone()) return false;
        Space s = v_->space();
        if (v_->gone()) return false;
        uint64_t cluster = static_cast<uint64_t>(s.sector_bytes) * s.cluster_sectors;
        out->exact = true;
        out->sector_bytes = s.sector_bytes;
        out->cluster_sectors = s.cluster_sectors;
        out->total_clusters = s.total_clusters;
        out->free_clusters = s.free_clusters;
        out->total_bytes = static_cast<unsigned __int128>(s.total_clusters) * cluster;
        out->avail_bytes = static_cast<unsigned __int128>(s.free_clusters) * cluster;
        return true;
    }

    // An image is no directory of the host's: the starting directory is
    // never on it.
    std::string host_root() const override { return ""; }
    bool dos_names_of(const std::string &, Names *) override { return false; }

private:
    std::shared_ptr<Volume> v_;
};

// "hd.img@5": the image and the partition, when "hd.img@5" itself is no file.
bool split_suffix(const std::string &text, std::string *path, int *number)
{
    struct stat st;
    *path = text;
    *number = 0;
    if (stat(text.c_str(), &st) == 0) return true;
    size_t at = text.rfind('@');
    if (at == std::string::npos || at + 1 >= text.size() || text.size() - at > 4) return false;
    for (size_t i = at + 1; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    *number = std::atoi(text.c_str() + at + 1);
    *path = text.substr(0, at);
    return *number > 0;
}

}  // namespace

bool names_image(const std::string &text)
{
    struct stat st;
    if (stat(text.c_str(), &st) != 0) {
        std::string path;
        int number;
        if (!split_suffix(text, &path, &number) || stat(path.c_str(), &st) != 0) return false;
    }
    return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

std::unique_ptr<dos_kind::Drive> open_drive(const std::string &text, std::string *why, bool *fatal)
{
    *fatal = false;
    std::string path;
    int number;
    if (!split_suffix(text, &path, &number)) {
        *why = "no such file";
        return nullptr;
    }
    std::shared_ptr<Image> image = Image::open(path, why, fatal);
    if (!image) return nullptr;
    std::unique_ptr<Volume> v = Volume::mount(std::move(image), number, why);
    if (!v) return nullptr;
    return std::make_unique<ImageDrive>(std::move(v));
}

}  // namespace fat
