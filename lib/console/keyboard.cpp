// The BIOS keyboard. Two routines hand back the character and scan codes
// separately, two fold them into one KeyCode.
#include "console/conout.h"
#include "console/screen.h"

#include <gates.h>

// A character byte of 0 marks an extended key: AX 4900h gives -73, which is KEY_PGUP.
static KeyCode key_code(uint16_t ax)
{
    uint8_t character = (uint8_t)(ax & 0xFF);
    if (character != 0) return character;
    return (KeyCode)(-(int)(ax >> 8));
}

// Waits for a key and takes it from the buffer. The result, 1 for a character and 0 for a scan
// code, is the sole way to tell the two apart, as both arrive as positive numbers.
int kbd_getkey(int *key)
{
    uint16_t ax = 0x0000, bx = 0, cx = 0, dx = 0, flags;
    rom_call(0x16, &ax, &bx, &cx, &dx, &flags);
    if ((ax & 0xFF) != 0) {
        *key = ax & 0xFF;
        return 1;
    }
    *key = ax >> 8;
    return 0;
}

int kbd_inkey(uint8_t *character, int *scan)
{
    uint16_t ax = 0x0100, bx = 0, cx = 0, dx = 0, flags;
    rom_call(0x16, &ax, &bx, &cx, &dx, &flags);
    // The zero flag means no key is waiting; character and scan are then left unwritten.
    if (flags & CPU_ZERO) return 0;
    *character = (uint8_t)(ax & 0xFF);
    *scan = ax >> 8;
    return 1;
}

KeyCode kbd_check(void)
{
    IntRegs in = {0x0100, 0, 0, 0, 0, 0, 0};
    IntRegs out;
    uint16_t flags = int_call(0x16, &in, &out);
    if (flags & CPU_ZERO) return 0;
    return key_code(out.ax);
}

KeyCode kbd_read(void)
{
    IntRegs in = {0x0000, 0, 0, 0, 0, 0, 0};
    IntRegs out;
    int_call(0x16, &in, &out);
    return key_code(out.ax);
}

// An empty prompt shows nothing and just waits. Otherwise the cursor is read after the print, so
// scr_write_at starts on the row the line end moved to.
int kbd_pause(const char *prompt)
{
    if (prompt[0] != '\0') con_printf("%s\n", prompt);
    int row, column, foreground, background, key;
    scr_get_cursor(&row, &column);
    scr_read_cell(&foreground, &background);
    scr_write_at(row, column, foreground, background, prompt);
    kbd_getkey(&key);
    return 0;
}
