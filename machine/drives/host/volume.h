// The tree of one host drive: the descriptor of its root and the way down
// to its directories by their DOS names.
//
// A drive's root is a wall: ".." at the root fails. Paths are resolved
// component by component from the root's descriptor, each component looked
// up among the directory's DOS names and opened with O_NOFOLLOW, so no
// name, link or race leads out.
#pragma once

#include "fd.h"

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../codes.h"

namespace dos_host {

class Volume {
public:
    // The host directory at `path` (taken as it is); nullptr with the reason
    // when it cannot be opened.
    static std::unique_ptr<Volume> open(const std::string &path, std::string *why);

    // The real path of the root, resolved when first asked: a run whose one
    // drive is its starting directory never asks.
    const std::string &host_root() const;
    int root() const { return root_.get(); }

    // Opens a directory given by DOS names from the root.
    dos_codes::Status open_dir(const std::vector<std::string> &names, UniqueFd *out);

    // The same directory without a descriptor of its own: the one the
    // volume keeps for the path, shared. `parent_mtime` (when not null, and
    // the directory is not the root) gets the modification time of the
    // directory above it, as found unchanged on the way: what ".." shows.
    dos_codes::Status open_dir(const std::vector<std::string> &names,
                               std::shared_ptr<const UniqueFd> *out, time_t *parent_mtime);

    // The DOS names of a host path below the root, or false when some
    // component has no DOS view.
    bool dos_names_of(const std::string &rel, std::vector<std::string> *out);

private:
    // The directory resolved last, with the descriptors of the directories
    // on its way down. A run that works on the files of one directory
    // resolves it once, and a walk that goes on to the next directory
    // resolves only what differs: while none of the directories kept has
    // changed (their change times move with every entry added, removed or
    // renamed in them), the path still leads where it led.
    struct LastDir {
        std::vector<std::string> names;
        std::vector<std::shared_ptr<const UniqueFd>> chain;  // the root, then one per name
        std::vector<timespec> ctimes;  // of every directory of the chain but the last
        std::vector<time_t> mtimes;    // of the same, as they were found unchanged
    };

    size_t still_valid(const std::vector<std::string> &names);

    std::string path_;                // as given to open
    mutable std::string host_root_;
    mutable bool host_root_known_ = false;
    UniqueFd root_;  // O_PATH descriptor of the root
    LastDir last_;
};

}  // namespace dos_host
