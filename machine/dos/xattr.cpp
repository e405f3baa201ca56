// Where the kernel has getxattrat and setxattrat (Linux 6.13), one call on
// the directory descriptor does it. Elsewhere the /proc path of the
// descriptor stands in for it: the l- calls do not follow the last
// component, and the descriptor's own link leads to the directory itself.
#include "xattr.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace host_xattr {
namespace {

constexpr long kSetXattrAt = 463;
constexpr long kGetXattrAt = 464;

struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

bool have_at_calls = true;

std::string proc_path(int dirfd, const std::string &name)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "/proc/self/fd/%d/", dirfd);
    return buf + name;
}

}  // namespace

bool get(int dirfd, const std::string &name, const char *attr, std::string *value)
{
    char buf[256];
    long n = -1;
    if (have_at_calls) {
        XattrArgs args{reinterpret_cast<uintptr_t>(buf), sizeof buf, 0};
        n = syscall(kGetXattrAt, dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, attr, &args,
                    sizeof args);
        if (n < 0 && errno == ENOSYS) have_at_calls = false;
    }
    if (!have_at_calls) n = lgetxattr(proc_path(dirfd, name).c_str(), attr, buf, sizeof buf);
    if (n < 0) return false;
    value->assign(buf, static_cast<size_t>(n));
    return true;
}

int set(int dirfd, const std::string &name, const char *attr, const std::string &value)
{
    long r = -1;
    if (have_at_calls) {
        XattrArgs args{reinterpret_cast<uintptr_t>(value.data()),
                       static_cast<uint32_t>(value.size()), 0};
        r = syscall(kSetXattrAt, dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, attr, &args,
                    sizeof args);
        if (r < 0 && errno == ENOSYS) have_at_calls = false;
    }
    if (!have_at_calls)
        r = lsetxattr(proc_path(dirfd, name).c_str(), attr, value.data(), value.size(), 0);
    return r < 0 ? errno : 0;
}

}  // namespace host_xattr
