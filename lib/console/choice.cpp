// A question answered with one key out of a list of letters.
#include "console/choice.h"

#include "console/conout.h"
#include "console/screen.h"
#include "console/tones.h"

#include <gates.h>
#include <stdarg.h>
#include <string.h>

int ask_choice(const char *letters, const char *prompt, ...)
{
    if (prompt != 0 && prompt[0] != '\0') {
        va_list args;
        va_start(args, prompt);
        con_vprintf(prompt, args);
        va_end(args);
    }
    for (;;) {
        tone_play(TUNE_BEEP);
        int key;
        // An extended key is taken by its scan code, as the BIOS hands it.
        kbd_getkey(&key);
        if (key == KEY_ESC) return CHOICE_ESC;
        if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
        for (int i = 0; letters[i] != '\0'; i++) {
            if (letters[i] == key) {
                con_printf(" %c\n", key);
                return i;
            }
        }
        tone_play(TUNE_BEEP);
    }
}

static const char pause_line[] = "\nPress <ESCAPE> to discontinue, any other key to continue.\n";

int kbd_key_waiting(void)
{
    // Asked between any two files of a listing: the BIOS's peek (01h) is
    // made straight through the gate, with the one register it reads set,
    // rather than through the general BIOS call that also hands back the key.
    CpuRegs regs;
    memset(&regs, 0, sizeof regs);
    regs.ax = 0x0100;
    cpu_int(0x16, &regs);
    return (regs.flags & CPU_ZERO) == 0;
}

int kbd_run_pause(int beep)
{
    int key;
    while (kbd_key_waiting()) kbd_getkey(&key);
    con_printf(pause_line);
    if (beep) tone_play(TUNE_BEEP);
    int is_char = kbd_getkey(&key);
    return is_char && key == KEY_ESC;
}
