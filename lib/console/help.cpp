// The help pager: one page of a tool's help at a time, PgDn and PgUp to
// move, Escape to leave.
#include "console/help.h"

#include "console/conout.h"
#include "console/screen.h"
#include "console/tones.h"

const char help_footer[] = "Press:  <PgDn> for more.   <PgUp> for previous.    <ESC> to quit.";

static int is_separator(const char *line)
{
    return line[0] == '~';
}

static void draw_header(const HelpText *help)
{
    scr_clear();
    scr_locate(0, 0);
    con_printf("%s\n", help->title);
    con_printf("%s\n", help->rule);
    scr_locate(24, 0);
    con_printf("%s", help->footer);
    scr_locate(2, 0);
}

// The index of the line after the separator numbered count (from 1), the
// first line of the page that follows it.
static int page_start(const HelpText *help, int count)
{
    int index = 0;
    int passed = 0;
    while (passed < count) {
        if (is_separator(help->lines[index])) passed++;
        index++;
    }
    return index;
}

int help_show(const HelpText *help)
{
    int index = 0;
    int passed = 0;
    draw_header(help);
    for (;;) {
        while (!is_separator(help->lines[index])) con_printf("%s\n", help->lines[index++]);
        int last_page = help->lines[index][1] == '~';
        index++;
        passed++;

        KeyCode key;
        for (;;) {
            // Keys typed while the page was drawn, or during the beep, are
            // not answers to this page.
            while (kbd_check() != 0) kbd_read();
            key = kbd_read();
            if (key == KEY_ESC) return KEY_ESC;
            if (key == KEY_PGUP || key == KEY_PGDN) break;
            tone_play(TUNE_BEEP);
        }
        if (key == KEY_PGUP) {
            passed = passed <= 2 ? 0 : passed - 2;
            index = page_start(help, passed);
        } else if (last_page) {
            passed = 0;
            index = 0;
        }
        draw_header(help);
    }
}
