// Runs the screen, keyboard, tone, pager and prompt routines as the words
// of its command line say, printing what they return. Its exit code is the
// result of the last routine.
#include "console/choice.h"
#include "console/conout.h"
#include "console/help.h"
#include "console/screen.h"
#include "console/tones.h"

#include <stdio.h>
#include <string.h>

// Four pages; the second is a full page of 22 lines.
static const char *const test_lines[] = {
    "Page one, line 1",
    "Page one, line 2",
    "Page one, line 3",
    "~",
    "Page two, line 1", "Page two, line 2", "Page two, line 3", "Page two, line 4",
    "Page two, line 5", "Page two, line 6", "Page two, line 7", "Page two, line 8",
    "Page two, line 9", "Page two, line 10", "Page two, line 11", "Page two, line 12",
    "Page two, line 13", "Page two, line 14", "Page two, line 15", "Page two, line 16",
    "Page two, line 17", "Page two, line 18", "Page two, line 19", "Page two, line 20",
    "Page two, line 21", "Page two, line 22",
    "~",
    "Page three, the only line",
    "~",
    "Page four, line 1",
    "",
    "Page four, line 3, after a blank line",
    "~~",
};

static const HelpText test_help = {
    "TEST HELP - the pager's own text",
    "--------------------------------",
    help_footer,
    test_lines,
};

// A null word, or one that does not start with a number, gives 0, so a mistyped argument acts as 0
// and is not reported. Text after the digits is ignored: "12x" gives 12.
static int number(const char *word)
{
    int value = 0;
    if (word == 0 || sscanf(word, "%d", &value) != 1) return 0;
    return value;
}

// Gives the 25 rows different text, row 2 reading "Row 02 ccc" and row 24 "Row 24 yyy", so that a
// row moved by a later scroll can be told from its neighbours.
static int fill(void)
{
    char line[81];
    for (int row = 0; row < 25; row++) {
        snprintf(line, sizeof line, "Row %02d %c%c%c", row, 'a' + row, 'a' + row, 'a' + row);
        scr_write_at(row, 0, 7, 0, line);
    }
    return 0;
}

// Polls until kbd_check reports something other than 0, with tone_wait(1) between polls, and does
// not return before that. The check command asks just once and prints 0 when there is nothing.
static int peek(void)
{
    KeyCode key;
    while ((key = kbd_check()) == 0) tone_wait(1);
    con_printf("check %d\n", key);
    return 0;
}

// Shows each of count keys as kbd_inkey sees it waiting and as kbd_read
// then takes it.
static int show_keys(int count)
{
    for (int i = 0; i < count; i++) {
        uint8_t character;
        // character and scan have no starting value, so they are read only after kbd_inkey has
        // returned true.
        int scan;
        while (!kbd_inkey(&character, &scan)) tone_wait(1);
        KeyCode key = kbd_read();
        con_printf("key %d %d %d\n", character, scan, key);
    }
    return 0;
}

// Counts the polls that found a key, with no wait between them. The count is handed back as the
// command's result and so can become the exit code.
static int poll_keys(int times)
{
    int seen = 0;
    for (int i = 0; i < times; i++)
        if (kbd_check() != 0) seen++;
    return seen;
}

// Runs the command at words[i]; *used receives how many words it took, 0
// for a command that is not understood.
static int run(char **words, int count, int i, int *used)
{
    const char *cmd = words[i];
    char **arg = words + i + 1;
    // The words after the command itself; NEED holds its count against this before any argument is
    // read.
    int left = count - i - 1;
    int result = 0;
    *used = 1;
// With too few words left this returns from run itself, and *used of 0 makes biosdrv_main stop.
// Otherwise *used covers the command and its arguments: "locate 5 10" sets it to 3. It expands to
// two statements, so it must not be the unbraced body of an if, and it has to come before the
// first use of arg. Commands without it keep *used at 1.
#define NEED(n)                                            \
    if (left < (n)) {                                      \
        con_printf("%s needs %d words\n", cmd, n);         \
        *used = 0;                                         \
        return 0;                                          \
    }                                                      \
    *used = 1 + (n)
    if (strcmp(cmd, "clear") == 0) {
        result = scr_clear();
    } else if (strcmp(cmd, "locate") == 0) {
        NEED(2);
        result = scr_locate(number(arg[0]), number(arg[1]));
        con_printf("locate %d\n", result);
    } else if (strcmp(cmd, "goto") == 0) {
        // Same move as locate but with nothing printed, so no output of the driver's own follows
        // the new cursor position.
        NEED(2);
        result = scr_locate(number(arg[0]), number(arg[1]));
    } else if (strcmp(cmd, "cursor") == 0) {
        int row, column;
        result = scr_get_cursor(&row, &column);
        con_printf("cursor %d %d %d\n", row, column, result);
    } else if (strcmp(cmd, "write") == 0) {
        NEED(5);
        result = scr_write_at(number(arg[0]), number(arg[1]), number(arg[2]), number(arg[3]), arg[4]);
        con_printf("write %d\n", result);
    } else if (strcmp(cmd, "put") == 0) {
        NEED(4);
        result = scr_put_cell(number(arg[0]), number(arg[1]), number(arg[2]), number(arg[3]));
    } else if (strcmp(cmd, "readcell") == 0) {
        int fg, bg;
        result = scr_read_cell(&fg, &bg);
        con_printf("cell %d %d %d\n", result, fg, bg);
    } else if (strcmp(cmd, "scroll") == 0) {
        NEED(7);
        result = scr_scroll(number(arg[0]), number(arg[1]), number(arg[2]), number(arg[3]),
                            number(arg[4]), number(arg[5]), number(arg[6]));
    } else if (strcmp(cmd, "mode") == 0) {
        int mode, columns, page;
        result = scr_get_mode(&mode, &columns, &page);
        con_printf("mode %d %d %d %d\n", mode, columns, page, result);
    } else if (strcmp(cmd, "page") == 0) {
        NEED(1);
        result = scr_set_page(number(arg[0]));
        con_printf("page %d\n", result);
    } else if (strcmp(cmd, "print") == 0) {
        NEED(1);
        con_printf("%s\n", arg[0]);
    } else if (strcmp(cmd, "fill") == 0) {
        result = fill();
    } else if (strcmp(cmd, "pager") == 0) {
        result = help_show(&test_help);
    } else if (strcmp(cmd, "choice") == 0) {
        NEED(1);
        result = ask_choice(arg[0], "Change %s ? (Y or N) ", "A.TXT");
    } else if (strcmp(cmd, "choice0") == 0) {
        NEED(1);
        result = ask_choice(arg[0], "");
    } else if (strcmp(cmd, "raw") == 0) {
        // The return value is dropped and result stays 0, unlike in check, so this poll leaves no
        // trace in the output or the exit code.
        kbd_check();
    } else if (strcmp(cmd, "check") == 0) {
        result = kbd_check();
        con_printf("check %d\n", result);
    } else if (strcmp(cmd, "peek") == 0) {
        result = peek();
    } else if (strcmp(cmd, "readkey") == 0) {
        result = kbd_read();
        con_printf("read %d\n", result);
    } else if (strcmp(cmd, "getkey") == 0) {
        int key = 0;
        result = kbd_getkey(&key);
        con_printf("getkey %d %d\n", key, result);
    } else if (strcmp(cmd, "inkey") == 0) {
        // Both start at 0 because they are printed even when kbd_inkey returns false; show_keys
        // waits for true instead.
        uint8_t character = 0;
        int scan = 0;
        result = kbd_inkey(&character, &scan);
        con_printf("inkey %d %d %d\n", character, scan, result);
    } else if (strcmp(cmd, "pause") == 0) {
        result = kbd_pause("");
    } else if (strcmp(cmd, "keys") == 0) {
        NEED(1);
        result = show_keys(number(arg[0]));
    } else if (strcmp(cmd, "poll") == 0) {
        NEED(1);
        result = poll_keys(number(arg[0]));
    } else if (strcmp(cmd, "tone") == 0) {
        NEED(1);
        tone_play(number(arg[0]));
    } else if (strcmp(cmd, "tone8") == 0) {
        tone_play_8();
    } else if (strcmp(cmd, "soundoff") == 0) {
        NEED(1);
        // Sets a global that stays set for the commands after it on the same command line.
        sound_off = (int16_t)number(arg[0]);
    } else if (strcmp(cmd, "wait") == 0) {
        NEED(1);
        // The cast keeps 16 bits, so -1 asks for 65535 and 65536 asks for 0.
        result = tone_wait((uint16_t)number(arg[0]));
        con_printf("wait %d\n", result);
    } else if (strcmp(cmd, "compute") == 0) {
        // Millions of rounds of arithmetic with no DOS or BIOS call between
        // them, as a long computation inside the machine would run.
        NEED(1);
        // volatile makes every round load and store x, so the compiler cannot drop the loop or
        // work out its result beforehand.
        volatile uint32_t x = 1;
        // The count is widened to long before it is multiplied, and the product must fit: where
        // long has 32 bits the argument can be at most 2147. x itself is unsigned and wraps.
        for (long i = 0; i < (long)number(arg[0]) * 1000000L; i++) x = x * 1103515245u + 12345u;
        // Six bits keep the result within 0 to 63, apart from the 255 that reports a command line
        // error.
        result = (int)(x & 0x3F);
    } else {
        con_printf("unknown command %s\n", cmd);
        *used = 0;
    }
#undef NEED
    return result;
}

// Each pass runs one command and moves on by the words it took: in "clear goto 2 0 cursor" i goes
// 1, 2, 5. A command that fails to parse ends the run with 255, but those before it have already
// acted. With no commands the result is 0.
int biosdrv_main(int argc, char **argv)
{
    int result = 0;
    int used;
    for (int i = 1; i < argc; i += used) {
        result = run(argv, argc, i, &used);
        if (used == 0) return 255;
    }
    // Only the low 8 bits are handed back: a last result of 256 gives 0, and -1 gives 255.
    return result & 0xFF;
}
