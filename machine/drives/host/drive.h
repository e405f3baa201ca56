// A host directory as a DOS drive: the drive kind over the host's files,
// their DOS names, user.DOSATTRIB and modification times.
#pragma once

#include "../../dos/drives.h"
#include "../kind.h"

#include <memory>

namespace dos_host {

// The drive kind of a host drive whose root `d` has opened; `d` outlives it.
std::unique_ptr<dos_kind::Drive> make_drive(const dos_drives::Drive *d);

}  // namespace dos_host
