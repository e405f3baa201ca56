// The drive a QTOOLS_DRIVES path names: an SMB share for an smb:// URL, a
// FAT image where the path is a regular file or a block device (with an
// optional partition suffix), a host directory otherwise.
#pragma once

#include "kind.h"

#include <memory>
#include <string>

namespace dos_kind {

// nullptr with the reason when the drive cannot be used; `fatal` when the
// run must not go on.
std::unique_ptr<Drive> open_drive(char letter, const std::string &path, std::string *why, bool *fatal);

// Whether the text is a URL (smb://...) rather than a host path: it is taken
// as it is, and the reason it cannot be used shows it as far as it may be
// shown (never a password).
bool names_url(const std::string &text);

}  // namespace dos_kind
