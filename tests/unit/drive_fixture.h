// Real directories mapped as DOS drives for tests that call the library
// against the machine.
#pragma once

#include "dos/dos.h"
#include "start/machine.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// A temporary host directory, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/qtools-unit-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(path_, ec)) {
            if (!e.is_symlink()) chmod(e.path().c_str(), 0755);
        }
        fs::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

    // Makes a file (or a directory, when rel ends in '/') below the root.
    std::string add(const std::string &rel, const std::string &content = "") const
    {
        std::string p = *this / rel;
        if (!rel.empty() && rel.back() == '/') {
            fs::create_directories(p);
            return p;
        }
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    std::string path_;
};

// A temporary directory with a filesystem of its own mounted on it (root
// only). The mount goes again with the object, also when the test fails
// half-way: the machine lets go of its drives first, and where a descriptor
// it still holds (an open search) keeps the mount busy, the mount is
// detached at once and freed when that descriptor closes.
class MountedDir : public TempDir {
public:
    MountedDir(const char *type, const char *options)
    {
        mounted_ = geteuid() == 0 && mount(type, path().c_str(), type, 0, options) == 0;
    }
    ~MountedDir()
    {
        if (!mounted_) return;
        if (chdir("/") == 0) {
            setenv("QTOOLS_DRIVES", "C=/", 1);
            machine::start_drives();
        }
        if (umount(path().c_str()) != 0) umount2(path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    bool mounted_ = false;
};

// Whether a mount stands on the path.
inline bool is_mount_point(const std::string &path)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        if (point == path) return true;
    }
    return false;
}

// Maps drives ("C=/x;D=/y") and starts the machine's drives with the
// current directory at `cwd`.
inline void map_drives(const std::string &spec, const std::string &cwd)
{
    setenv("QTOOLS_DRIVES", spec.c_str(), 1);
    if (chdir(cwd.c_str()) != 0) std::abort();
    machine::start_drives();
}

inline std::string get_xattr(const std::string &path)
{
    ssize_t size = lgetxattr(path.c_str(), "user.DOSATTRIB", nullptr, 0);
    if (size < 0) return "<none>";
    std::string value(static_cast<size_t>(size), '\0');
    ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", &value[0], value.size());
    return n < 0 ? std::string("<none>") : value.substr(0, static_cast<size_t>(n));
}

// The names a search finds, in the order it hands them out; `end` (when
// given) gets the status that ended it.
inline std::vector<std::string> find_all(const char *pattern, int mask, int *end = nullptr)
{
    std::vector<std::string> names;
    FindRecord rec{};
    int st = os_find_first(pattern, mask, &rec);
    for (; st == 0; st = os_find_next(&rec)) names.push_back(rec.name);
    if (end != nullptr) *end = st;
    return names;
}

}  // namespace test
