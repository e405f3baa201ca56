// Where the kernel has getxattrat and setxattrat (Linux 6.13), one call on
// the directory descriptor does it. Elsewhere the /proc path of the
// descriptor stands in for it: the l- calls do not follow the last
// component, and the descriptor's own link leads to the directory itself.
#include "xattr.h"

#include "newer_calls.h"
#include "proc_path.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace host_xattr {
namespace {

constexpr long kSetXattrAt = 463;
constexpr long kGetXattrAt = 464;

struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

// One read into buf; with size 0, the length of the value.
long get_into(int dirfd, const char *name, const char *attr, char *buf, size_t size)
{
    static newer_calls::Choice choice;
    if (choice != newer_calls::Choice::OLDER) {
        XattrArgs args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
        long n = syscall(kGetXattrAt, dirfd, name, AT_SYMLINK_NOFOLLOW, attr, &args,
                         sizeof args);
        if (newer_calls::answered(&choice, n)) return n;
    }
    return lgetxattr(host_proc::Path(dirfd, name).c_str(), attr, buf, size);
}

}  // namespace

long get_first(int dirfd, const char *name, const char *attr, char *buf, size_t size)
{
    return get_into(dirfd, name, attr, buf, size);
}

int get_rest(int dirfd, const char *name, const char *attr, std::string *value)
{
    for (int tries = 0; errno == ERANGE && tries < 8; tries++) {
        long size = get_into(dirfd, name, attr, nullptr, 0);
        if (size < 0) break;
        value->resize(static_cast<size_t>(size) + 1);
        long n = get_into(dirfd, name, attr, &(*value)[0], value->size());
        if (n >= 0) {
            value->resize(static_cast<size_t>(n));
            return 0;
        }
    }
    return errno;
}

int set(int dirfd, const std::string &name, const char *attr, const std::string &value,
        Replace how)
{
    return set(dirfd, name.c_str(), attr, value.data(), value.size(), how);
}

int set(int dirfd, const char *name, const char *attr, const char *value, size_t size,
        Replace how)
{
    static newer_calls::Choice choice;
    int flags = how == Replace::CREATE ? XATTR_CREATE : how == Replace::REPLACE ? XATTR_REPLACE : 0;
    if (choice != newer_calls::Choice::OLDER) {
        XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size),
                       static_cast<uint32_t>(flags)};
        long r = syscall(kSetXattrAt, dirfd, name, AT_SYMLINK_NOFOLLOW, attr, &args,
                         sizeof args);
        if (newer_calls::answered(&choice, r)) return r < 0 ? errno : 0;
    }
    int r = lsetxattr(host_proc::Path(dirfd, name).c_str(), attr, value, size, flags);
    return r < 0 ? errno : 0;
}

}  // namespace host_xattr
