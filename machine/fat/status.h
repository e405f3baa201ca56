// What the image code answers: DOS's own error codes, so that the DOS side
// hands them on unchanged.
#pragma once

#include <cstdint>

namespace fat {

enum Status : uint16_t {
    OK = 0,
    FILE_NOT_FOUND = 2,
    PATH_NOT_FOUND = 3,
    ACCESS_DENIED = 5,
    NO_MORE_FILES = 18,
    NOT_READY = 21,        // an image cut short under the run, as a floppy taken out
    GENERAL_FAILURE = 31,  // a damaged structure: a chain that loops or leaves the volume
};

}  // namespace fat
