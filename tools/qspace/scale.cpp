// The usage scale: a bar of how full the drive is, with a centred label.
#include "qspace.h"

#include "console/conout.h"
#include "console/fmt.h"
#include "console/screen.h"

#include <string.h>

enum {
    AREA_WIDTH = 60,              // the label is centred over this width
    BAR_CELLS = AREA_WIDTH - 9,   // 51; the " 100%" mark covers the last two
    BAR_COLUMN = 3,               // the bar starts after "0% "
    MARK_COLUMN = BAR_COLUMN + 49,
    SHADE_CELL = 176,             // light shade in code page 437
    FULL_CELL = 219,              // full block
};

// The whole percentage in use. The divisor is cut to whole hundredths
// first, as the tool always worked it out; on a disk of fewer than 10,000
// bytes that can exceed 100, which no disk really is, so it stops there.
int64_t qspace_used_pct(int64_t total_bytes, int64_t used_bytes)
{
    int64_t hundredth = total_bytes / 100;
    if (hundredth == 0) return 0;
    int64_t pct = used_bytes / hundredth;
    return pct > 100 ? 100 : pct;
}

// Printed byte by byte, so a text of any length goes out whole and its
// percent signs show.
static void print_text(const char *text)
{
    while (*text != '\0') con_putc((unsigned char)*text++);
}

static void print_run(int cell, int count)
{
    for (int i = 0; i < count; i++) con_putc(cell);
}

void usage_scale(int64_t total_bytes, int64_t used_bytes, const char *caption)
{
    int row, column;
    scr_get_cursor(&row, &column);
    if (used_bytes > total_bytes) used_bytes = total_bytes;
    int64_t used_pct = qspace_used_pct(total_bytes, used_bytes);
    int fill = (int)(49 * used_pct / 100) + 2;
    // A whole number of 0 to 100, so "%3.0f" of it and "%3d" are the same
    // text.
    char pct_text[8];
    char *pct_end = fmt_signed(pct_text, used_pct, 3, 0);
    pct_end[0] = '%';
    pct_end[1] = '\0';

    scr_locate(row, column);
    print_text("0%");
    scr_locate(row, column + BAR_COLUMN);
    print_run(SHADE_CELL, BAR_CELLS);
    if (used_pct >= 1) {
        if (used_pct < 100 && fill > 50) fill = 50;
        scr_locate(row, column + BAR_COLUMN);
        print_run(FULL_CELL, fill);
    }
    scr_locate(row, column + MARK_COLUMN);
    print_text(" 100%\n");

    // The line end may have scrolled the bar up from the bottom row; the
    // label's row is then clamped to that row, still right under the bar.
    int label_len = (int)(strlen(caption) + 3 + strlen(pct_text));
    scr_locate(row + 1, column + (AREA_WIDTH - label_len) / 2);
    print_text(caption);
    print_text(" - ");
    print_text(pct_text);
    print_text("\n");
}
