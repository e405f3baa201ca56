/*
 * Keeps the DTA address as a segment and offset pair that set_dta stores and get_dta hands back,
 * 0:0 until the first set. The drive and file calls beside it answer with a fixed result.
 */
#include "services.h"
namespace machine { void start_drives() {} }
namespace dos {
static uint16_t dta_seg, dta_off;
uint8_t current_drive() { return 2; }
void set_dta(uint16_t seg, uint16_t off) { dta_seg = seg; dta_off = off; }
void get_dta(uint16_t *seg, uint16_t *off) { *seg = dta_seg; *off = dta_off; }
// With no status to return, the refusal goes in AX, where function 36h reports an invalid drive.
void disk_free(CpuRegs &r) { r.ax = 0xFFFF; }
Status chdir(CpuRegs &) { return INVALID_FUNCTION; }
Status get_cwd(CpuRegs &) { return INVALID_FUNCTION; }
Status create(CpuRegs &) { return INVALID_FUNCTION; }
Status open(CpuRegs &) { return INVALID_FUNCTION; }
Status close(CpuRegs &) { return INVALID_FUNCTION; }
Status attributes(CpuRegs &) { return INVALID_FUNCTION; }
Status find_first(CpuRegs &) { return INVALID_FUNCTION; }
Status find_next(CpuRegs &) { return INVALID_FUNCTION; }
Status file_time(CpuRegs &) { return INVALID_FUNCTION; }
}
