// QSTAMP: gives the files of one directory that match a file specification a
// new directory date and time, listing the old and new stamps.
#include "qstamp.h"

#include "console/choice.h"
#include "console/conout.h"
#include "console/fmt.h"
#include "args/helpword.h"
#include "console/screen.h"
#include "console/tones.h"
#include "dates/dates.h"
#include "dos/dos.h"

#include <string.h>

static const char ask_line[] = "Touch %s ? (Y or N) ";
// Built by list_line and stamp_tail.
// "#%3d -- Changed  %-13s  from %8s %7s to %8s %7s\n"
static const char test_done_line[] = "TEST specified so no files were actually processed\n";
static const char selected_line[] = "Selected %d files.\n";
static const char error_line[] = "Error.  Enter QSTAMP without parameters for help.\n";
static const char open_error[] = "Error %d reading input file %s\n";
static const char time_error[] = "DOS error %d setting file's date stamp %s\n";

// Only ordinary and read-only files: hidden and system files, directories
// and the volume label are never stamped.
enum { SEARCH_ATTR = ATTR_READONLY };

// A screenful of listing lines before a page pause.
enum { PAGE_LINES = 22 };

enum { GO_ON, STOP };

// A key: its character, or its scan code for an extended key. Escape is
// the character 27 only; an extended key whose scan code happens to be 27
// is just another key.
struct Key {
    int code;
    int is_char;
};

static Key read_key(void)
{
    Key key;
    key.is_char = kbd_getkey(&key.code);
    return key;
}

static int is_escape(Key key)
{
    return key.is_char && key.code == KEY_ESC;
}

// The stamp tool's pauses are silent.
static int pause_run(void)
{
    return kbd_run_pause(0) ? STOP : GO_ON;
}

enum { ANSWER_YES, ANSWER_NO, ANSWER_ESCAPE };

// Asks about one file until the answer is Y, N or Escape; any other key
// beeps. The answer is echoed as a capital.
static int ask(const char *full_name)
{
    con_printf(ask_line, full_name);
    for (;;) {
        Key key = read_key();
        if (is_escape(key)) return ANSWER_ESCAPE;
        if (key.is_char) {
            char c = (char)key.code;
            if (c >= 'a' && c <= 'z') c = (char)(c - 32);
            if (c == 'Y' || c == 'N') {
                con_printf("%c\n", c);
                return c == 'Y' ? ANSWER_YES : ANSWER_NO;
            }
        }
        tone_play(TUNE_BEEP);
    }
}

// Gives one file the stamp. Opening for reading is enough; the contents and
// the attributes are left alone.
static void stamp_set(const char *name, DosDate date, DosTime time)
{
    int handle;
    int status = os_open(name, &handle, 0);
    if (status != 0) {
        con_printf(open_error, status, name);
        os_exit(QSTAMP_EXIT_DOS);
    }
    status = os_set_file_time(handle, date, time);
    if (status != 0) {
        con_printf(time_error, status, name);
        os_exit(QSTAMP_EXIT_DOS);
    }
    os_close(handle);
}

// What one run keeps: the files selected, which numbers the listing, the
// lines written since the start or the last page pause, and the end of the
// listing line from " to ", which names the new stamp and is the same on
// every line.
struct RunCounts {
    int selected;
    int lines;
    char line_end[32];
};

// changed_line's tail, " to %8s %7s\n".
static void stamp_tail(const StampOptions *opt, RunCounts *counts)
{
    char new_date[10], new_time[10];
    date_time_format(opt->new_date, opt->new_time, new_date, new_time);
    char *at = fmt_put(counts->line_end, " to ");
    at = fmt_text(at, new_date, strlen(new_date), 8, 0);
    *at++ = ' ';
    at = fmt_text(at, new_time, strlen(new_time), 7, 0);
    *at++ = '\n';
    *at = '\0';
}

// changed_line, built by hand since it is printed once a file; the fields
// are far from the 255 bytes at which con_printf would cut one.
static void list_line(const RunCounts *counts, const FindRecord *rec)
{
    char old_date[10], old_time[10];
    date_time_format(rec->date, rec->time, old_date, old_time);
    char line[128];
    char *at = fmt_put(line, "#");
    at = fmt_signed(at, counts->selected, 3, 0);
    at = fmt_put(at, " -- Changed  ");
    at = fmt_text(at, rec->name, strlen(rec->name), 13, FMT_LEFT);
    at = fmt_put(at, "  from ");
    at = fmt_text(at, old_date, strlen(old_date), 8, 0);
    *at++ = ' ';
    at = fmt_text(at, old_time, strlen(old_time), 7, 0);
    at = fmt_put(at, counts->line_end);
    con_write(line, (size_t)(at - line));
}

// Takes one entry through the selections, the pauses and the question, and
// stamps and lists it when it passes. STOP when the run ends at this entry.
static int visit(StampOptions *opt, const StampTarget *target, const FindRecord *rec,
                 RunCounts *counts)
{
    if (select_before_first(&opt->sel, rec->name)) return GO_ON;
    if (opt->sel.page && counts->lines > PAGE_LINES) {
        counts->lines = 1;
        if (pause_run() == STOP) return STOP;
    }
    if (kbd_key_waiting() && pause_run() == STOP) return STOP;
    if (opt->archive_only && (rec->attr & ATTR_ARCHIVE) == 0) return GO_ON;
    if (!select_date_passes(&opt->sel, rec->date)) return GO_ON;

    // The directory part is at most 66 characters and a DOS name 12.
    char full_name[FULL_NAME_MAX_LEN + 1];
    strcpy(full_name, target->dir);
    strcat(full_name, rec->name);
    if (opt->sel.ask_each) {
        counts->lines++;
        int answer = ask(full_name);
        if (answer == ANSWER_ESCAPE) return STOP;
        if (answer == ANSWER_NO) return GO_ON;
    }
    counts->selected++;
    if (!opt->sel.test) stamp_set(full_name, opt->new_date, opt->new_time);
    counts->lines++;
    list_line(counts, rec);
    return GO_ON;
}

void qstamp_run(StampOptions *opt, const StampTarget *target)
{
    RunCounts counts = {0, 2, ""};
    stamp_tail(opt, &counts);
    counts.lines += select_announce(&opt->sel);

    // Any status but 0, whatever its cause, means there are no more entries.
    FindRecord rec;
    int status = os_find_first(target->search, SEARCH_ATTR, &rec);
    while (status == 0) {
        if (visit(opt, target, &rec, &counts) == STOP) break;
        // The last name ends the run whether its file was stamped or not.
        if (select_is_last(&opt->sel, rec.name)) break;
        status = os_find_next(&rec);
    }

    con_printf("\n");
    if (opt->sel.test) con_printf(test_done_line);
    con_printf(selected_line, counts.selected);
}

// A refused command line has touched nothing: the line that points to the
// help, and the program ends at once.
[[noreturn]] static void refuse(void)
{
    con_printf(error_line);
    os_exit(QSTAMP_EXIT_USAGE);
}

int qstamp_main(int argc, char **argv)
{
    StampOptions opt;
    StampTarget target;
    char spec[SPEC_MAX_LEN + 1];
    switch (help_word(argc, argv)) {
    case ASKS_VERSION:
        help_version("QSTAMP", qstamp_help_title);
        return 0;
    case ASKS_HELP:
        qstamp_help();
        return 0;
    }
    switch (qstamp_parse(argc, argv, &opt, spec)) {
    case QSTAMP_HELP:
        qstamp_help();
        return 0;
    case QSTAMP_REFUSED:
        refuse();
    }
    if (qstamp_split_spec(spec, &target) != 0) refuse();
    qstamp_run(&opt, &target);
    return 0;
}
