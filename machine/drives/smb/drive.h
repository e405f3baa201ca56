// An SMB share as a DOS drive, without a mount: the drive kind that answers
// the DOS functions through libsmbclient, with the attribute words, sizes
// and times the server lists.
#pragma once

#include "../kind.h"

#include <memory>
#include <string>

namespace smb {

// Whether a QTOOLS_DRIVES text names a share (smb://...).
bool names_share(const std::string &text);

// The drive of smb://[user@]server[:port]/share[/dir], connected and logged
// in. nullptr with the reason when it cannot be used; `fatal` when the run
// must not go on (an authentication file others may read).
std::unique_ptr<dos_kind::Drive> open_drive(const std::string &text, std::string *why, bool *fatal);

}  // namespace smb
