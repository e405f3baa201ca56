// What the image code answers: the status codes every drive kind answers in,
// so that the DOS side hands them on unchanged.
#pragma once

#include "../codes.h"

namespace fat {

using namespace dos_codes;

}  // namespace fat
