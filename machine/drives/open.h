// The drive a QTOOLS_DRIVES path names: a FAT image where the path is a
// regular file or a block device (with an optional partition suffix), a host
// directory otherwise.
#pragma once

#include "kind.h"

#include <memory>
#include <string>

namespace dos_kind {

// nullptr with the reason when the drive cannot be used; `fatal` when the
// run must not go on.
std::unique_ptr<Drive> open_drive(char letter, const std::string &path, std::string *why, bool *fatal);

}  // namespace dos_kind
