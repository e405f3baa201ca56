// A FAT image as a DOS drive: the drive kind that answers the DOS functions
// from a volume's own structures.
#pragma once

#include "../kind.h"

#include <memory>
#include <string>

namespace fat {

// The drive of a QTOOLS_DRIVES path that names an image file or block
// device, with an optional "@N" partition suffix (read only when the whole
// text names no file). nullptr with the reason when it cannot be used;
// `fatal` when the run must not go on (the image stayed locked).
std::unique_ptr<dos_kind::Drive> open_drive(const std::string &text, std::string *why, bool *fatal);

// Whether a QTOOLS_DRIVES path is one for open_drive: a regular file or a
// block device, or such a path with a partition suffix.
bool names_image(const std::string &text);

}  // namespace fat
