// A host directory as a DOS drive: the drive kind over the host's files,
// their DOS names, user.DOSATTRIB and modification times.
#pragma once

#include "../kind.h"

#include <memory>
#include <string>

namespace dos_host {

// The drive of drive letter `letter` whose root is the host directory at
// `path`; nullptr with the reason when it cannot be opened.
std::unique_ptr<dos_kind::Drive> open_drive(char letter, const std::string &path, std::string *why);

}  // namespace dos_host
