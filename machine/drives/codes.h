// The words DOS and every drive kind share: the status codes a call answers
// with and the attribute bits of a directory entry. A kind answers in these,
// so the DOS functions hand its answers on unchanged.
#pragma once

#include <cstdint>

namespace dos_codes {

using Status = uint16_t;

enum : Status {
    OK = 0,
    INVALID_FUNCTION = 1,
    FILE_NOT_FOUND = 2,
    PATH_NOT_FOUND = 3,
    TOO_MANY_OPEN = 4,
    ACCESS_DENIED = 5,
    INVALID_HANDLE = 6,
    INVALID_ACCESS = 12,
    INVALID_DRIVE = 15,
    NO_MORE_FILES = 18,
    NOT_READY = 21,        // an image cut short under the run, as a floppy taken out
    GENERAL_FAILURE = 31,  // a damaged structure: a chain that loops or leaves the volume
    SHARING_VIOLATION = 32,
    LOCK_VIOLATION = 33,
    FILE_EXISTS = 80,
};

enum : uint8_t {
    ATTR_READONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
    // The bits DOS changes through 4301h; the directory and volume bits
    // are an entry's for good.
    ATTR_CHANGEABLE = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE,
};

}  // namespace dos_codes
