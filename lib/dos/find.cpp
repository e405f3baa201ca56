#include "dos/dos.h"

#include <string.h>

uint8_t os_find_area[FIND_AREA_SIZE];

enum { FOUND_AT = 21 };

// Copies the entry DOS left in the area into the caller's record.
static void take_entry(FindRecord *rec)
{
    const uint8_t *a = os_find_area + FOUND_AT;
    rec->attr = a[0];
    rec->time = (DosTime)(a[1] | a[2] << 8);
    rec->date = (DosDate)(a[3] | a[4] << 8);
    rec->size = (uint32_t)a[5] | (uint32_t)a[6] << 8 | (uint32_t)a[7] << 16 | (uint32_t)a[8] << 24;
    memcpy(rec->name, a + 9, sizeof rec->name);
    rec->name[sizeof rec->name - 1] = '\0';
}

// Runs one find call with the layer's area as the transfer address, and puts
// the caller's transfer address back afterwards.
static int find_call(RegBlock *regs, FindRecord *rec)
{
    FarPtr saved, area;
    os_get_dta(&saved);
    os_far_ptr(os_find_area, &area);
    os_set_dta(&area);
    int status = os_call(regs);
    if (status == 0) take_entry(rec);
    os_set_dta(&saved);
    return status;
}

int os_find_first(const char *pattern, int attributes, FindRecord *rec)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x4E00;
    regs.cx = (uint16_t)attributes;
    FarPtr far;
    os_far_ptr(pattern, &far);
    regs.ds = far.seg;
    regs.dx = far.off;
    return find_call(&regs, rec);
}

int os_find_next(FindRecord *rec)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x4F00;
    return find_call(&regs, rec);
}
