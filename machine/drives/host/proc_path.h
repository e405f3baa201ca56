// The /proc path of a name in a directory held open: what stands in for a
// descriptor-relative call the kernel lacks. Built by hand, as it is made
// for every attribute read and written on such a kernel.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace host_proc {

class Path {
public:
    Path(int dirfd, std::string_view name)
    {
        static const char kPrefix[] = "/proc/self/fd/";
        char digits[16];
        size_t n = 0;
        unsigned v = dirfd < 0 ? 0u : static_cast<unsigned>(dirfd);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        size_t need = sizeof kPrefix - 1 + n + 1 + name.size() + 1;
        if (need > sizeof small_) {
            big_.reserve(need);
            big_.assign(kPrefix);
            while (n > 0) big_ += digits[--n];
            big_ += '/';
            big_ += name;
            path_ = big_.c_str();
            return;
        }
        char *out = small_;
        std::memcpy(out, kPrefix, sizeof kPrefix - 1);
        out += sizeof kPrefix - 1;
        while (n > 0) *out++ = digits[--n];
        *out++ = '/';
        std::memcpy(out, name.data(), name.size());
        out[name.size()] = '\0';
        path_ = small_;
    }
    Path(const Path &) = delete;
    Path &operator=(const Path &) = delete;
    const char *c_str() const { return path_; }

private:
    char small_[320];
    std::string big_;
    const char *path_ = nullptr;
};

}  // namespace host_proc
