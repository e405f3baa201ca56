// User extended attributes of a directory entry, reached through the
// directory's descriptor and never through a link.
#pragma once

#include <string>

namespace host_xattr {

// The value, or false when the entry has none (or the filesystem keeps none).
bool get(int dirfd, const std::string &name, const char *attr, std::string *value);

// 0, or the errno of the refusal.
int set(int dirfd, const std::string &name, const char *attr, const std::string &value);

}  // namespace host_xattr
