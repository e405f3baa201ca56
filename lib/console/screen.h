// The BIOS text screen and keyboard.
#pragma once

#include <stdint.h>

// The register set of int_call, in this order.
struct IntRegs {
    uint16_t ax, bx, cx, dx, si, di, es;
};

// A key: its character code, or minus its scan code for an extended key.
typedef int16_t KeyCode;

enum {
    KEY_ESC = 27,
    KEY_PGUP = -73,
    KEY_PGDN = -81,
};

// The display page the cursor and cell operations work on.
extern int16_t scr_page;

int rom_call(int interrupt, uint16_t *ax, uint16_t *bx, uint16_t *cx, uint16_t *dx,
             uint16_t *flags);
uint16_t int_call(int interrupt, const IntRegs *in, IntRegs *out);

int scr_get_mode(int *mode, int *columns, int *page);
int scr_set_page(int page);
int scr_locate(int row, int column);
int scr_get_cursor(int *row, int *column);
int scr_scroll(int lines, int attribute, int top, int left, int bottom, int right, int down);
int scr_clear(void);
int scr_read_cell(int *foreground, int *background);
int scr_put_cell(int foreground, int background, int character, int count);
int scr_write_at(int row, int column, int foreground, int background, const char *text);

int kbd_getkey(int *key);
int kbd_inkey(uint8_t *character, int *scan);
KeyCode kbd_check(void);
KeyCode kbd_read(void);
int kbd_pause(const char *prompt);
