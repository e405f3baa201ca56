#include "dos/dos.h"
#include "dos/dta.h"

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

// Where DOS's transfer address is, as far as this layer knows: at the find
// area (set here), and the program's own, the one it set last or had when
// this layer first asked. The program's is what DOS holds whenever the area
// is not; while the area is, the program's is put back before any call that
// would show the difference.
static bool area_is_dta;
static bool program_dta_known;
static FarPtr program_dta;

static bool same_ptr(const FarPtr *a, const FarPtr *b)
{
    return a->seg == b->seg && a->off == b->off;
}

static void set_dta_unwatched(const FarPtr *far)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = 0x1A00;
    regs.ds = far->seg;
    regs.dx = far->off;
    os_call_unwatched(&regs);
}

void dta_before_call(const RegBlock *regs)
{
    switch (regs->ax >> 8) {
    case 0x1A:  // the program sets its own
        program_dta.seg = regs->ds;
        program_dta.off = regs->dx;
        program_dta_known = true;
        {
            FarPtr area;
            os_far_ptr(os_find_area, &area);
            area_is_dta = same_ptr(&program_dta, &area);
        }
        break;
    case 0x4B:  // a child program leaves DOS at its own
        area_is_dta = false;
        program_dta_known = false;
        break;
    // The calls that read or fill the transfer address: the FCB searches,
    // reads and writes, asking where it is, and finds not made here.
    case 0x11: case 0x12: case 0x14: case 0x15: case 0x21: case 0x22:
    case 0x27: case 0x28: case 0x2F: case 0x4E: case 0x4F:
        if (area_is_dta) {
            FarPtr area;
            os_far_ptr(os_find_area, &area);
            if (!same_ptr(&program_dta, &area)) {
                set_dta_unwatched(&program_dta);
                area_is_dta = false;
            }
        }
        break;
    default:
        break;
    }
}

// Runs one find call with the layer's area as the transfer address. Setting
// it costs two DOS calls (where it was, then the area) the first time and
// after the program moved it; a walk of find nexts costs one call each.
static int find_call(RegBlock *regs, FindRecord *rec)
{
    if (!area_is_dta) {
        if (!program_dta_known) {
            RegBlock get;
            os_regs_init(&get);
            get.ax = 0x2F00;
            os_call_unwatched(&get);
            program_dta.seg = get.es;
            program_dta.off = get.bx;
            program_dta_known = true;
        }
        FarPtr area;
        os_far_ptr(os_find_area, &area);
        set_dta_unwatched(&area);
        area_is_dta = true;
    }
    int status = os_call_unwatched(regs);
    if (status == 0) take_entry(rec);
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
    // Find next reads no segment register (its search is in the transfer
    // area), so none is looked up for it: it is made once a file.
    RegBlock regs;
    memset(&regs, 0, sizeof regs);
    regs.ax = 0x4F00;
    return find_call(&regs, rec);
}
