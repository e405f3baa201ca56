// The BIOS text screen, reached through the two call gates.
#include "console/screen.h"

#include <gates.h>
#include <string.h>

// Goes into BH of the cursor and cell calls. Changing it does not change the page on display.
int16_t scr_page = 0;

enum { ROWS = 25, COLUMNS = 80 };

// The four registers are both input and output. A refused interrupt gives -1 and leaves them and
// flags unwritten.
int rom_call(int interrupt, uint16_t *ax, uint16_t *bx, uint16_t *cx, uint16_t *dx,
             uint16_t *flags)
{
    // Only the BIOS vectors are served here; DOS has its own gate.
    if (interrupt < 0x10 || interrupt > 0x1F) return -1;
    CpuRegs regs;
    uint16_t cs, ss;
    memset(&regs, 0, sizeof regs);
    cpu_seg_regs(&cs, &ss, &regs.ds, &regs.es);
    regs.ax = *ax;
    regs.bx = *bx;
    regs.cx = *cx;
    regs.dx = *dx;
    cpu_int(interrupt, &regs);
    *ax = regs.ax;
    *bx = regs.bx;
    *cx = regs.cx;
    *dx = regs.dx;
    *flags = regs.flags;
    return *flags;
}

// Unlike rom_call, this also carries SI, DI and the caller's ES, and has no limit on the interrupt
// beyond its low byte. out is filled after the call, so in and out may be the same struct.
uint16_t int_call(int interrupt, const IntRegs *in, IntRegs *out)
{
    CpuRegs regs;
    uint16_t cs, ss, es;
    memset(&regs, 0, sizeof regs);
    // The caller's ES is its own: the call works on a copy.
    cpu_seg_regs(&cs, &ss, &regs.ds, &es);
    regs.ax = in->ax;
    regs.bx = in->bx;
    regs.cx = in->cx;
    regs.dx = in->dx;
    regs.si = in->si;
    regs.di = in->di;
    regs.es = in->es;
    cpu_int(interrupt & 0xFF, &regs);
    out->ax = regs.ax;
    out->bx = regs.bx;
    out->cx = regs.cx;
    out->dx = regs.dx;
    out->si = regs.si;
    out->di = regs.di;
    out->es = regs.es;
    return regs.flags;
}

// One INT 10h call with AH the function and the other registers as given.
static void video(int function, uint16_t al, uint16_t *bx, uint16_t *cx, uint16_t *dx,
                  uint16_t *ax_out)
{
    // AH is the function and AL its argument: function 06h with 3 lines gives AX 0603h.
    uint16_t ax = (uint16_t)(function << 8 | (al & 0xFF));
    uint16_t flags;
    rom_call(0x10, &ax, bx, cx, dx, &flags);
    if (ax_out != NULL) *ax_out = ax;
}

static int clamp(int value, int low, int high)
{
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

static int is_graphics_mode(int mode)
{
    return mode >= 4 && mode <= 6;
}

// Returns 1 for a colour adapter and 0 for a monochrome one, not a success code. The mode, columns
// and page are stored before the equipment call, which reuses ax and bx.
int scr_get_mode(int *mode, int *columns, int *page)
{
    uint16_t ax, bx = 0, cx = 0, dx = 0, flags;
    video(0x0F, 0, &bx, &cx, &dx, &ax);
    *mode = ax & 0xFF;
    *columns = ax >> 8;
    *page = bx >> 8;
    // The equipment word's bits 4 and 5 both set mean a monochrome adapter.
    ax = 0;
    rom_call(0x11, &ax, &bx, &cx, &dx, &flags);
    return (ax & 0x30) == 0x30 ? 0 : 1;
}

// Only records the page for later calls; the BIOS is not asked to show it. Page 5 becomes 3 in an
// 80-column text mode, stays 5 in a 40-column one, and becomes 0 on a monochrome adapter or in a
// mode above 3.
int scr_set_page(int page)
{
    int mode, columns, active;
    int colour = scr_get_mode(&mode, &columns, &active);
    if (!colour || mode > 3)
        scr_page = 0;
    else
        scr_page = (int16_t)clamp(page, 0, columns == 80 ? 3 : 7);
    return scr_page;
}

// The result tells where the cursor really went after clamping: row 30, column 90 lands on 24, 79
// and returns 24 * 256 + 79 = 6223.
int scr_locate(int row, int column)
{
    row = clamp(row, 0, ROWS - 1);
    column = clamp(column, 0, COLUMNS - 1);
    uint16_t bx = (uint16_t)(scr_page << 8), cx = 0, dx = (uint16_t)(row << 8 | column);
    video(0x02, 0, &bx, &cx, &dx, NULL);
    return row * 256 + column;
}

int scr_get_cursor(int *row, int *column)
{
    uint16_t bx = (uint16_t)(scr_page << 8), cx = 0, dx = 0;
    video(0x03, 0, &bx, &cx, &dx, NULL);
    *row = dx >> 8;
    *column = dx & 0xFF;
    return *row * 256 + *column;
}

// The window's edges are inclusive and are forced into order, so it holds at least one cell. The
// call is given no page, so scr_page plays no part here.
int scr_scroll(int lines, int attribute, int top, int left, int bottom, int right, int down)
{
    int mode, columns, active;
    scr_get_mode(&mode, &columns, &active);
    top = clamp(top, 0, ROWS - 1);
    left = clamp(left, 0, columns - 1);
    if (bottom > ROWS - 1) bottom = ROWS - 1;
    if (bottom < top) bottom = top;
    // The right edge follows the current mode: 79 becomes 39 on a 40-column screen.
    if (right > columns - 1) right = columns - 1;
    if (right < left) right = left;
    // More lines than the window holds, or a count that makes no sense,
    // clear the whole window.
    if (lines > bottom - top || lines < 0) lines = 0;
    // In graphics modes the fill value is one of four colours, not a text attribute.
    if (is_graphics_mode(mode)) attribute = clamp(attribute, 0, 3);
    uint16_t bx = (uint16_t)((attribute & 0xFF) << 8);
    uint16_t cx = (uint16_t)(top << 8 | left);
    uint16_t dx = (uint16_t)(bottom << 8 | right);
    video(down ? 0x07 : 0x06, (uint16_t)lines, &bx, &cx, &dx, NULL);
    return 0;
}

// A scroll of 0 lines blanks the window, with attribute 7 (light grey on black) in text modes. The
// cursor stays put, so a caller that wants it at the top must move it.
int scr_clear(void)
{
    int mode, columns, active;
    scr_get_mode(&mode, &columns, &active);
    return scr_scroll(0, is_graphics_mode(mode) ? 0 : 7, 0, 0, ROWS - 1, COLUMNS - 1, 0);
}

// Returns the character under the cursor and splits its attribute byte: 1Fh gives foreground 15
// and background 1.
int scr_read_cell(int *foreground, int *background)
{
    uint16_t ax, bx = (uint16_t)(scr_page << 8), cx = 0, dx = 0;
    video(0x08, 0, &bx, &cx, &dx, &ax);
    *foreground = (ax >> 8) & 0x0F;
    *background = (ax >> 12) & 0x0F;
    return ax & 0xFF;
}

// Writes count copies from the cursor on without moving it. Background 1 with foreground 14 makes
// attribute 1Eh.
int scr_put_cell(int foreground, int background, int character, int count)
{
    uint16_t attribute = (uint16_t)((background * 16 + foreground) & 0xFF);
    uint16_t bx = (uint16_t)(scr_page << 8 | attribute), cx = (uint16_t)count, dx = 0;
    video(0x09, (uint16_t)character, &bx, &cx, &dx, NULL);
    return 0;
}

// Returns the length of text, including characters that fell past the last column.
int scr_write_at(int row, int column, int foreground, int background, const char *text)
{
    int saved_row, saved_column;
    // Saved because the loop moves the cursor for each character, scr_put_cell not advancing it;
    // the caller finds it where it was.
    scr_get_cursor(&saved_row, &saved_column);
    int k = 0;
    for (; text[k] != '\0'; k++) {
        // Past column 79 the clamping of scr_locate piles the rest into
        // the last column.
        scr_locate(row, column + k);
        scr_put_cell(foreground, background, (unsigned char)text[k], 1);
    }
    scr_locate(saved_row, saved_column);
    return k;
}
