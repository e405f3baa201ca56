#include "drive.h"

#include "aliases.h"
#include "attrib.h"
#include "dirlock.h"
#include "../../text/cp437.h"
#include "found.h"
#include "readahead.h"
#include "volume.h"
#include "directory.h"
#include "../../dos/names.h"
#include "../../dos/stamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>

namespace dos_host {
namespace {

using dos_kind::Found;
using dos_kind::Names;

bool describe(const std::shared_ptr<const dos_found::Dir> &dir,
              const std::shared_ptr<const dos_listing::Listing> &listing, const char *host,
              std::string_view dos_name, const dos_readahead::EntryRead *ahead, Found *out)
{
    // The host name is used where the listing holds it: a find describes
    // every entry it hands out, and no string is made for any of them.
    int dirfd = dir->fd();
    struct stat fresh;
    dos_attrib::Stored read_now;
    if (ahead == nullptr) {
        if (fstatat(dirfd, host, &fresh, AT_SYMLINK_NOFOLLOW) != 0) {
            // A directory that may be listed but not searched: its names are
            // known, nothing else about them.
            if (errno == EACCES) dos_listing::report_unreadable(dirfd, errno);
            return false;
        }
        if (!S_ISREG(fresh.st_mode) && !S_ISDIR(fresh.st_mode)) return false;
        read_now = dos_attrib::read_stored(dirfd, host, fresh);
    }
    const struct stat &st = ahead ? ahead->st : fresh;
    const dos_attrib::Stored &stored = ahead ? ahead->stored : read_now;
    // What a thread read ahead was read outside this run's lock on the
    // directory: a change carried onto it reads the stored word again.
    dos_found::remember(dir, listing, dos_name, host, st, stored,
                        ahead ? 0 : host_lock::held(dir->dev, dir->ino));
    out->attr = dos_attrib::of(stored, host, st);
    dos_stamp::pack(st.st_mtim.tv_sec, &out->date, &out->time);
    out->size = S_ISDIR(st.st_mode) ? 0
              : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    out->set_name(dos_name);
    return true;
}

// Host drives have no volume label: a search for it finds nothing.
class NoLabel : public dos_kind::Listing {
public:
    bool next_name(uint32_t *, std::string *) override { return false; }
    bool describe(Found *) override { return false; }
};

// Entries of a search: "." and ".." (where shown) at 0 and 1, then the
// listing's entries. Each is described only when the search asks.
class HostListing : public dos_kind::Listing {
public:
    HostListing(std::shared_ptr<const dos_found::Dir> dir,
                std::shared_ptr<const dos_listing::Listing> listing, bool dots,
                std::shared_ptr<dos_readahead::Ahead> ahead)
        : dir_(std::move(dir)), listing_(std::move(listing)), dots_(dots), ahead_(std::move(ahead)) {}
    ~HostListing() override { dos_readahead::retire(std::move(ahead_)); }

    bool next_name(uint32_t *position, std::string *name) override
    {
        uint32_t first = dots_ ? 2 : 0;
        uint32_t count = first + static_cast<uint32_t>(listing_->entries.size());
        if (*position >= count) return false;
        at_ = (*position)++;
        if (at_ < first) {
            *name = at_ == 0 ? "." : "..";
        } else {
            const dos_listing::Entry &e = listing_->entries[at_ - first];
            name->assign(e.dos, e.dos_length());
            // The host names lie in the order the host listed them, the
            // entries in DOS order: the next entry's name is fetched while
            // this one is looked at, rather than waited for after it.
            if (at_ - first + 1 < listing_->entries.size())
                __builtin_prefetch(listing_->entries[at_ - first + 1].host);
        }
        return true;
    }

    bool next_entry(uint32_t *position) override
    {
        uint32_t first = dots_ ? 2 : 0;
        uint32_t count = first + static_cast<uint32_t>(listing_->entries.size());
        if (*position >= count) return false;
        at_ = (*position)++;
        if (at_ >= first && at_ - first + 1 < listing_->entries.size())
            __builtin_prefetch(listing_->entries[at_ - first + 1].host);
        return true;
    }

    bool describe(Found *f) override
    {
        uint32_t first = dots_ ? 2 : 0;
        if (at_ >= first) {
            const dos_listing::Entry &e = listing_->entries[at_ - first];
            const dos_readahead::EntryRead *read =
                ahead_ ? dos_readahead::entry(ahead_, at_ - first) : nullptr;
            return ::dos_host::describe(dir_, listing_, e.host_name(),
                                        std::string_view(e.dos, e.dos_length()), read, f);
        }
        // "." is the directory the listing was read from, as it was then;
        // ".." is the directory above, as the way down found it. In a
        // directory the host would not list, they are there only as far as
        // the host lets them be looked at.
        time_t mtime = at_ == 0 ? listing_->mtime : dir_->parent_mtime;
        if (!listing_->readable) {
            struct stat st;
            if (fstatat(dir_->fd(), at_ == 0 ? "." : "..", &st, 0) != 0) return false;
            mtime = st.st_mtim.tv_sec;
        }
        f->attr = dos_codes::ATTR_DIRECTORY;
        dos_stamp::pack(mtime, &f->date, &f->time);
        f->size = 0;
        f->set_name(at_ == 0 ? "." : "..");
        return true;
    }

private:
    std::shared_ptr<const dos_found::Dir> dir_;
    std::shared_ptr<const dos_listing::Listing> listing_;
    bool dots_;
    std::shared_ptr<dos_readahead::Ahead> ahead_;  // what was read ahead of the listing, if any
    uint32_t at_ = 0;  // the entry next_name stepped to last
};

// A file opened for reading alone, by a search's find of it, is opened on
// the host only if something needs a descriptor: a date read or set goes by
// its name in the directory the search holds open, one system call where an
// open, a call and a close would be three.
class HostFile : public dos_kind::File {
public:
    explicit HostFile(UniqueFd fd) : fd_(std::move(fd)) {}
    HostFile(std::shared_ptr<const dos_found::Dir> dir, std::string host_name,
             dos_readahead::Mark found, const struct stat &st)
        : dir_(std::move(dir)), host_name_(std::move(host_name)), found_(std::move(found)),
          found_st_(st) {}

    dos_codes::Status get_time(uint16_t *date, uint16_t *time) override
    {
        struct stat st;
        int err = dir_ ? fstatat(dir_->fd(), host_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                       : fstat(fd_.get(), &st);
        if (err != 0) return dos_codes::ACCESS_DENIED;
        dos_stamp::pack(st.st_mtim.tv_sec, date, time);
        return dos_codes::OK;
    }

    // Opening for reading is enough to re-date a file, as on DOS.
    dos_codes::Status set_time(uint16_t date, uint16_t time) override
    {
        timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = dos_stamp::unpack(date, time);
        times[1].tv_nsec = 0;
        int err = dir_ ? utimensat(dir_->fd(), host_name_.c_str(), times, AT_SYMLINK_NOFOLLOW)
                       : futimens(fd_.get(), times);
        if (dir_) {
            dos_readahead::changed(found_, found_st_);
        } else {
            dos_readahead::changed_any();
        }
        return err == 0 ? dos_codes::OK : dos_codes::ACCESS_DENIED;
    }

    // A record lock of the open file description (OFD), so that it belongs
    // to this handle alone and conflicts with the POSIX record locks that
    // smbd takes for its clients' locks. It wants a descriptor of its own
    // that may write; where the file may not be written a shared lock is
    // the most there is, and a file that cannot be reopened at all is not
    // locked.
    dos_codes::Status lock(uint32_t offset, uint32_t length, bool unlock) override
    {
        if (!lock_fd_) {
            if (unlock) return dos_codes::OK;
            std::string path;
            int at = AT_FDCWD;
            if (dir_) {
                at = dir_->fd();
                path = host_name_;
            } else {
                char link[64];
                std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_.get());
                path = link;
            }
            int flags = O_NONBLOCK | O_CLOEXEC | (dir_ ? O_NOFOLLOW : 0);
            lock_fd_.reset(openat(at, path.c_str(), O_RDWR | flags));
            lock_writes_ = static_cast<bool>(lock_fd_);
            if (!lock_fd_) lock_fd_.reset(openat(at, path.c_str(), O_RDONLY | flags));
            if (!lock_fd_) return dos_codes::OK;
        }
        struct flock fl {};
        fl.l_type = static_cast<short>(unlock ? F_UNLCK : lock_writes_ ? F_WRLCK : F_RDLCK);
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset);
        fl.l_len = static_cast<off_t>(length);
        int fd = lock_fd_.get();
        auto attempt = [fd, &fl] { return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno; };
        int err = attempt();
        if (err == EAGAIN || err == EACCES) err = host_lock::wait_for(attempt, fd);
        if (err == EWOULDBLOCK || err == EAGAIN || err == EACCES) return dos_codes::LOCK_VIOLATION;
        return dos_codes::OK;  // a filesystem without record locks: nothing to share them with
    }

    dos_codes::Status close() override
    {
        fd_.reset();
        lock_fd_.reset();
        dir_.reset();
        return dos_codes::OK;
    }

private:
    UniqueFd lock_fd_;
    bool lock_writes_ = false;
    UniqueFd fd_;
    std::shared_ptr<const dos_found::Dir> dir_;
    std::string host_name_;
    dos_readahead::Mark found_;  // where the find's read of it may be held ahead
    struct stat found_st_ {};
};

// Whether the host would let this process open the file for reading: root,
// or its owner with the owner's read bit. Anyone else is answered by a real
// open.
bool surely_readable(const struct stat &st)
{
    static const uid_t euid = geteuid();
    return euid == 0 || (st.st_uid == euid && (st.st_mode & S_IRUSR));
}

// An entry of a directory, found by its DOS name and described.
struct Target {
    UniqueFd dirfd;
    const dos_listing::Entry *entry = nullptr;
    std::shared_ptr<const dos_listing::Listing> keep;
    struct stat st {};
};

bool readonly(const Target &t)
{
    dos_attrib::Stored stored = dos_attrib::read_stored(t.dirfd.get(), t.entry->host_name());
    return dos_attrib::of(stored, t.entry->host_name(), t.st) & dos_codes::ATTR_READONLY;
}

bool unreadable(const Target &t)
{
    return dos_attrib::read_stored(t.dirfd.get(), t.entry->host_name()).unreadable;
}

void stamp_now(int fd)
{
    timespec times[2] = {dos_stamp::now(), dos_stamp::now()};
    futimens(fd, times);
}

class HostDrive : public dos_kind::Drive {
public:
    HostDrive(char letter, std::unique_ptr<Volume> v) : letter_(letter), v_(std::move(v)) {}

    dos_codes::Status check_dir(const Names &dir) override
    {
        UniqueFd fd;
        return v_->open_dir(dir, &fd);
    }

    dos_codes::Status list(const Names &dir, bool label, std::unique_ptr<dos_kind::Listing> *out) override
    {
        auto found = std::make_shared<dos_found::Dir>();
        dos_codes::Status st = v_->open_dir(dir, &found->handle, &found->parent_mtime);
        if (st != dos_codes::OK) return st;
        if (label) {
            *out = std::make_unique<NoLabel>();
            return dos_codes::OK;
        }
        found->letter = letter_;
        found->names = dir;
        // The run's searches have moved on: the directory it changed files
        // in last is another program's to change now, also while this one
        // reads a large directory. A search of that same directory holds
        // the very descriptor the lock was taken on.
        if (!host_lock::held_through(found->handle)) host_lock::release();
        std::shared_ptr<dos_readahead::Ahead> ahead = dos_readahead::arrive(letter_, dir, found->fd());
        auto listing = ahead ? ahead->listing : dos_listing::read(found->fd(), true);
        if (!listing) return dos_codes::PATH_NOT_FOUND;
        if (!ahead) ahead = dos_readahead::within(listing, found->handle);
        found->dev = listing->dev;
        found->ino = listing->ino;
        dos_readahead::listed(letter_, dir, found->handle, *listing);
        *out = std::make_unique<HostListing>(std::move(found), std::move(listing), !dir.empty(),
                                             std::move(ahead));
        return dos_codes::OK;
    }

    // The file a search has just handed out: its directory is open and its
    // status and stored attribute were read a moment ago.
    dos_codes::Status get_attr(const Names &dir, const std::string &name, uint8_t *attr) override
    {
        if (const dos_found::Entry *f = dos_found::named(letter_, dir, name)) {
            *attr = dos_attrib::of(f->stored, f->host_name, f->st);
            return dos_codes::OK;
        }
        Target t;
        dos_codes::Status st = find(dir, name, &t);
        if (st != dos_codes::OK) return st;
        if (t.entry == nullptr) return dos_codes::FILE_NOT_FOUND;
        dos_attrib::Stored stored = dos_attrib::read_stored(t.dirfd.get(), t.entry->host_name());
        *attr = dos_attrib::of(stored, t.entry->host_name(), t.st);
        return dos_codes::OK;
    }

    // The program computed its new word from what its search handed out;
    // another run may have changed the file since. The bits the program
    // changed are carried onto the value stored now, read again under the
    // directory's lock unless it was read while this run held it.
    dos_codes::Status set_attr(const Names &dir, const std::string &name, uint8_t attr) override
    {
        if (attr & (dos_codes::ATTR_VOLUME | dos_codes::ATTR_DIRECTORY)) return dos_codes::ACCESS_DENIED;
        dos_readahead::attributes_changing();
        if (const dos_found::Entry *f = dos_found::handed_out(letter_, dir, name)) {
            dos_codes::Status st = carry(*f, attr);
            dos_readahead::changed_last(f->st);
            dos_found::changed();
            return st;
        }
        Target t;
        dos_codes::Status st = find(dir, name, &t);
        if (st != dos_codes::OK) return st;
        if (t.entry == nullptr) return dos_codes::FILE_NOT_FOUND;
        uint64_t hold = 0;
        st = host_lock::take(t.dirfd.get(), t.keep->dev, t.keep->ino, &hold);
        if (st != dos_codes::OK) return st;
        if (fstatat(t.dirfd.get(), t.entry->host_name(), &t.st, AT_SYMLINK_NOFOLLOW) != 0)
            return dos_codes::FILE_NOT_FOUND;
        st = dos_attrib::set(t.dirfd.get(), t.entry->host_name(), t.st, attr);
        dos_readahead::changed_any();
        return st;
    }

    dos_codes::Status open(const Names &dir, const std::string &name, int mode,
                     std::unique_ptr<dos_kind::File> *out) override
    {
        static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
        if (const dos_found::Entry *f = dos_found::named(letter_, dir, name)) {
            if (!S_ISREG(f->st.st_mode) ||
                (mode != 0 && (dos_attrib::of(f->stored, f->host_name, f->st) & dos_codes::ATTR_READONLY)))
                return dos_codes::ACCESS_DENIED;
            if (mode == 0 && surely_readable(f->st)) {
                *out = std::make_unique<HostFile>(f->dir, f->host_name, dos_readahead::last_mark(),
                                                  f->st);
                return dos_codes::OK;
            }
            UniqueFd fd(openat(f->dir->fd(), f->host_name,
                               kFlags[mode] | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            // Opened for writing, the file will change: what the find read is old.
            if (mode != 0) dos_found::forget();
            if (mode != 0) dos_readahead::changed_any();
            if (!fd) return dos_codes::ACCESS_DENIED;
            *out = std::make_unique<HostFile>(std::move(fd));
            return dos_codes::OK;
        }
        Target t;
        dos_codes::Status st = find(dir, name, &t);
        if (st != dos_codes::OK) return st;
        if (t.entry == nullptr) return dos_codes::FILE_NOT_FOUND;
        if (!S_ISREG(t.st.st_mode)) return dos_codes::ACCESS_DENIED;
        if (mode != 0 && readonly(t)) return dos_codes::ACCESS_DENIED;
        UniqueFd fd(openat(t.dirfd.get(), t.entry->host_name(),
                           kFlags[mode] | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (mode != 0) dos_readahead::changed_any();
        if (!fd) return dos_codes::ACCESS_DENIED;
        *out = std::make_unique<HostFile>(std::move(fd));
        return dos_codes::OK;
    }

    dos_codes::Status create(const Names &dir, const std::string &name, const std::string &typed,
                       uint8_t attr, bool only_new, std::unique_ptr<dos_kind::File> *out) override
    {
        Target t;
        dos_codes::Status st = find(dir, name, &t);
        if (st != dos_codes::OK) return st;
        int dirfd = t.dirfd.get();
        std::string host_name;
        UniqueFd fd;
        if (t.entry != nullptr && only_new) return dos_codes::FILE_EXISTS;
        if (t.entry != nullptr) {
            // DOS, not the host, says no: a process running as root would be
            // let through a read-only file's permission bits. A file whose
            // stored attribute cannot be read is not cut either, since its new
            // attribute could not be written without losing what is stored.
            if (!S_ISREG(t.st.st_mode) || readonly(t) || unreadable(t)) return dos_codes::ACCESS_DENIED;
            host_name = t.entry->host_name();
            fd.reset(openat(dirfd, host_name.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
        } else {
            // The name reaches the host in UTF-8, and only a name that the
            // listing will show again as the one typed is made: one DOS
            // cannot hold (".DAT") would be found under some other name, or
            // none.
            host_name = cp437::to_utf8(typed);
            if (dos_aliases::as_83(host_name) != name) return dos_codes::PATH_NOT_FOUND;
            fd.reset(openat(dirfd, host_name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            // Another program made it since the lookup.
            if (!fd && errno == EEXIST && only_new) return dos_codes::FILE_EXISTS;
            dos_listing::invalidate(dirfd);
        }
        dos_readahead::changed_any();
        if (!fd) return dos_codes::ACCESS_DENIED;
        stamp_now(fd.get());
        dos_attrib::set_created(dirfd, host_name, fd.get(), attr);
        *out = std::make_unique<HostFile>(std::move(fd));
        return dos_codes::OK;
    }

    bool space(dos_kind::Space *out) override
    {
        struct statvfs vfs;
        if (fstatvfs(v_->root(), &vfs) != 0) return false;
        out->exact = false;
        out->total_bytes = static_cast<unsigned __int128>(vfs.f_blocks) * vfs.f_frsize;
        out->avail_bytes = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
        return true;
    }

    std::string host_root() const override { return v_->host_root(); }

    bool dos_names_of(const std::string &rel, Names *out) override
    {
        return v_->dos_names_of(rel, out);
    }

private:
    dos_codes::Status carry(const dos_found::Entry &f, uint8_t attr)
    {
        const struct stat *st = &f.st;
        const dos_attrib::Stored *stored = &f.stored;
        uint8_t shown = dos_attrib::of(f.stored, f.host_name, f.st);
        uint8_t change = (shown ^ attr) & dos_codes::ATTR_CHANGEABLE;
        if (change == 0) return dos_codes::OK;
        int dirfd = f.dir->fd();
        uint64_t hold = 0;
        dos_codes::Status status = host_lock::take(f.dir->handle, f.dir->dev, f.dir->ino, &hold);
        if (status != dos_codes::OK) return status;
        dos_attrib::Stored again;
        struct stat fresh;
        if (hold == 0 || hold != f.hold) {
            again = dos_attrib::read_stored_in_dir(dirfd, f.dir->dev, f.host_name);
            stored = &again;
            // The mode counts only where read-only changes.
            if (change & dos_codes::ATTR_READONLY) {
                if (fstatat(dirfd, f.host_name, &fresh, AT_SYMLINK_NOFOLLOW) != 0)
                    return dos_codes::FILE_NOT_FOUND;
                st = &fresh;
            }
            shown = dos_attrib::of(*stored, f.host_name, *st);
        }
        uint8_t now = shown & dos_codes::ATTR_CHANGEABLE;
        uint8_t want = static_cast<uint8_t>((now & ~change) | (attr & change));
        return dos_attrib::set(dirfd, f.host_name, *st, want, *stored, shown);
    }

    dos_codes::Status find(const Names &dir, const std::string &name, Target *t)
    {
        dos_codes::Status st = v_->open_dir(dir, &t->dirfd);
        if (st != dos_codes::OK) return st;
        t->entry = dos_listing::lookup(t->dirfd.get(), name, &t->keep);
        if (t->entry != nullptr &&
            fstatat(t->dirfd.get(), t->entry->host_name(), &t->st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == EACCES) dos_listing::report_unreadable(t->dirfd.get(), errno);
            t->entry = nullptr;
        }
        return dos_codes::OK;
    }

    char letter_;
    std::unique_ptr<Volume> v_;
};

}  // namespace

std::unique_ptr<dos_kind::Drive> open_drive(char letter, const std::string &path, std::string *why)
{
    std::unique_ptr<Volume> v = Volume::open(path, why);
    if (!v) return nullptr;
    return std::make_unique<HostDrive>(letter, std::move(v));
}

}  // namespace dos_host
