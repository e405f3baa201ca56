// The DOS functions behind INT 21h that work on drives and files.
#pragma once

#include <machine/gates.h>

#include <cstdint>

namespace dos {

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
    SHARING_VIOLATION = 32,
    LOCK_VIOLATION = 33,
    FILE_EXISTS = 80,
};

uint8_t current_drive();  // 0 = A:
void set_dta(uint16_t seg, uint16_t off);
void get_dta(uint16_t *seg, uint16_t *off);

void disk_free(CpuRegs &r);   // 36h
Status ext_disk_free(CpuRegs &r);  // 7303h
Status chdir(CpuRegs &r);     // 3Bh
Status get_cwd(CpuRegs &r);   // 47h
Status create(CpuRegs &r);    // 3Ch
Status open(CpuRegs &r);      // 3Dh
Status close(CpuRegs &r);     // 3Eh
Status write(CpuRegs &r);     // 40h
Status attributes(CpuRegs &r);  // 43h
Status create_new(CpuRegs &r);  // 5Bh
Status lock(CpuRegs &r);        // 5Ch
Status find_first(CpuRegs &r);  // 4Eh
Status find_next(CpuRegs &r);   // 4Fh
Status file_time(CpuRegs &r);   // 57h

}  // namespace dos
