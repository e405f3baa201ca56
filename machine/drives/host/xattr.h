// User extended attributes of a directory entry, reached through the
// directory's descriptor and never through a link.
#pragma once

#include <cstddef>
#include <string>

namespace host_xattr {

// A value read in two steps, as nearly every value fits a small buffer of
// the caller's and is used where it lies: the first read, into buf, answers
// the length or -1 with errno set (ERANGE: the value is longer than size).
// After a -1, get_rest answers 0 and the whole value, however long, or the
// errno of the refusal (ENODATA when the entry has none, ENOTSUP when the
// filesystem keeps none).
long get_first(int dirfd, const char *name, const char *attr, char *buf, size_t size);
int get_rest(int dirfd, const char *name, const char *attr, std::string *value);

// How a write may find the attribute: either way, or only absent (a value
// that appeared since it was read is not overwritten), or only present.
enum class Replace { ANY, CREATE, REPLACE };

// 0, or the errno of the refusal.
int set(int dirfd, const std::string &name, const char *attr, const std::string &value,
        Replace how = Replace::ANY);

// The same for a value of `size` bytes at `value`.
int set(int dirfd, const char *name, const char *attr, const char *value, size_t size,
        Replace how);

}  // namespace host_xattr
