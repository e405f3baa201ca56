#include "volume.h"

#include "directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dos_host {

std::unique_ptr<Volume> Volume::open(const std::string &path, std::string *why)
{
    int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Volume> v(new Volume);
    v->root_.reset(fd);
    v->path_ = path;
    return v;
}

const std::string &Volume::host_root() const
{
    if (!host_root_known_) {
        char buf[PATH_MAX];
        if (realpath(path_.c_str(), buf) != nullptr) host_root_ = buf;
        host_root_known_ = true;
    }
    return host_root_;
}

// How many of the names the last chain still resolves: those it shares
// with `names`, up to the first directory on the way that has changed.
size_t Volume::still_valid(const std::vector<std::string> &names)
{
    LastDir &l = last_;
    if (l.chain.size() != l.names.size() + 1) return 0;
    size_t shared = 0;
    while (shared < names.size() && shared < l.names.size() && names[shared] == l.names[shared])
        shared++;
    for (size_t i = 0; i < shared; i++) {
        struct stat st;
        if (fstat(l.chain[i]->get(), &st) != 0) return i;
        if (st.st_ctim.tv_sec != l.ctimes[i].tv_sec || st.st_ctim.tv_nsec != l.ctimes[i].tv_nsec)
            return i;
        l.mtimes[i] = st.st_mtim.tv_sec;
    }
    return shared;
}

dos_codes::Status Volume::open_dir(const std::vector<std::string> &names,
                                   std::shared_ptr<const UniqueFd> *out, time_t *parent_mtime)
{
    LastDir &l = last_;
    size_t kept = still_valid(names);
    if (l.chain.empty()) {
        l = LastDir{};
        // Opened for reading, as the directories below are, so that its
        // listing is read through this descriptor rather than a third one;
        // a root that may not be read is only named, as the drive's is.
        int fd = openat(root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto root = std::make_shared<UniqueFd>(fd >= 0 ? fd : dup(root_.get()));
        if (!*root) {
            l = LastDir{};
            return dos_codes::PATH_NOT_FOUND;
        }
        l.chain.push_back(std::move(root));
    }
    l.chain.resize(kept + 1);
    l.ctimes.resize(kept);
    l.mtimes.resize(kept);
    l.names.resize(kept);
    for (size_t i = kept; i < names.size(); i++) {
        int cur = l.chain.back()->get();
        std::shared_ptr<const dos_listing::Listing> keep;
        const dos_listing::Entry *e = dos_listing::lookup(cur, names[i], &keep);
        if (e == nullptr || !e->is_dir) return dos_codes::PATH_NOT_FOUND;
        // Opened for reading, so that its listing is read through this same
        // descriptor; a directory that may be entered but not read still
        // opens, for the files in it that DOS names directly.
        constexpr int kDir = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = openat(cur, e->host_name(), O_RDONLY | kDir);
        if (fd < 0 && errno == EACCES) fd = openat(cur, e->host_name(), O_PATH | kDir);
        // Not even named: the directory above may be listed but not searched.
        if (fd < 0 && errno == EACCES) dos_listing::report_unreadable(cur, errno);
        auto next = std::make_shared<UniqueFd>(fd);
        if (!*next) return dos_codes::PATH_NOT_FOUND;
        l.ctimes.push_back(keep->ctime);
        l.mtimes.push_back(keep->mtime);
        l.chain.push_back(std::move(next));
        l.names.push_back(names[i]);
    }
    *out = l.chain.back();
    if (parent_mtime != nullptr && !l.mtimes.empty()) *parent_mtime = l.mtimes.back();
    return dos_codes::OK;
}

dos_codes::Status Volume::open_dir(const std::vector<std::string> &names, UniqueFd *out)
{
    std::shared_ptr<const UniqueFd> shared;
    dos_codes::Status st = open_dir(names, &shared, nullptr);
    if (st != dos_codes::OK) return st;
    out->reset(dup(shared->get()));
    return *out ? dos_codes::OK : dos_codes::PATH_NOT_FOUND;
}

bool Volume::dos_names_of(const std::string &rel, std::vector<std::string> *out)
{
    if (rel.empty()) return true;  // the root: no name to look up
    UniqueFd cur(dup(root_.get()));
    size_t pos = 0;
    while (pos < rel.size()) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        std::string host = rel.substr(pos, slash - pos);
        pos = slash + 1;
        if (host.empty()) continue;
        auto listing = dos_listing::read(cur.get(), false);
        if (!listing) return false;
        const dos_listing::Entry *found = nullptr;
        for (const auto &e : listing->entries) {
            if (e.host_name() == host && e.is_dir) found = &e;
        }
        if (found == nullptr) return false;
        out->push_back(found->dos_name());
        UniqueFd next(openat(cur.get(), host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return false;
        cur = std::move(next);
    }
    return true;
}

}  // namespace dos_host
