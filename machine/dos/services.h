// The DOS functions behind INT 21h that work on drives and files.
#pragma once

#include "../drives/codes.h"

#include <gates.h>

#include <cstdint>

namespace dos {

using namespace dos_codes;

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
