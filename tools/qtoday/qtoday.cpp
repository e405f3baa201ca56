// QTODAY: tells a batch file whether a task was done today, and marks it done.
#include "qtoday.h"

#include "args/args.h"
#include "console/conout.h"
#include "args/helpword.h"
#include "dos/dos.h"

#include <stddef.h>
#include <string.h>

struct TodayOptions {
    int16_t check_only;
    int16_t reset;
    int16_t trace;
};

static const char default_name[] = "\\QTODAY.DAT";
static const char long_name_msg[] = "Log file name too long (%s)\n";

#define AT(field) (int16_t) offsetof(TodayOptions, field)

static const ArgRow rows[] = {
    {"H", ARG_HAND, 0, 0, NULL, NULL},
    {"N", ARG_FLAG, AT(check_only), 0, NULL, NULL},
    {"R", ARG_FLAG, AT(reset), 0, NULL, NULL},
    {"T", ARG_FLAG, AT(trace), 0, NULL, NULL},
};

// Reads the command line into the marker name and the options; 1 when the
// run ends here (help, or a message). The name is checked as typed, before
// its switches are taken from it, and a name too long is shown with them.
static int read_command_line(int argc, char **argv, char *name, TodayOptions *opt)
{
    char switches[SWITCH_MAX_LEN + 1];
    const ArgWords words = {name, NAME_MAX_LEN, long_name_msg, switches, SWITCH_MAX_LEN,
                            ARG_OPERAND_AS_TYPED};
    if (arg_gather(argc, argv, &words) != 0) return 1;
    ArgReader r;
    arg_start(&r, switches, rows, sizeof rows / sizeof rows[0], ARG_SKIP_BLANKS, opt);
    int read = arg_next(&r);
    if (read == ARG_HANDED) qtoday_help();
    return read != ARG_END;
}

// Dates a marker that says "done today" back to the day before; the 16-bit
// word minus one is below today even on the 1st of a month.
static void reset_marker(const char *name, DosDate today, DosTime now, const TodayOptions *opt)
{
    int handle;
    int status = os_open(name, &handle, 0);
    if (status != 0) {
        con_printf("DOS file error %d accessing file %s\n", status, name);
        return;
    }
    status = os_set_file_time(handle, (DosDate)(today - 1), now);
    if (status != 0) {
        con_printf("DOS error %d setting date for file %s\n", status, name);
        return;
    }
    status = os_close(handle);
    if (status != 0) con_printf("DOS err %d closing file %s\n", status, name);
    if (opt->trace) con_printf("Reset to action not done today\n");
}

// Re-dates a marker that holds data instead of cutting it to length 0: a
// name typed by mistake, or a link to a report, loses nothing. The same
// calls as a reset, with today's date.
static void redate_marker(const char *name, DosDate today, DosTime now)
{
    int handle;
    int status = os_open(name, &handle, 0);
    if (status != 0) {
        con_printf("DOS file error %d accessing file %s\n", status, name);
        return;
    }
    status = os_set_file_time(handle, today, now);
    if (status != 0) {
        con_printf("DOS error %d setting date for file %s\n", status, name);
        return;
    }
    status = os_close(handle);
    if (status != 0) con_printf("DOS err %d closing file %s\n", status, name);
}

// Today's date and the time, asked of DOS at the first need.
struct Today {
    int16_t known;
    DosDate date;
    DosTime time;
};

// Whether a marker dated `date` was made before today: a marker dated in
// the future counts as done.
static int before_today(Today *today, DosDate date)
{
    if (!today->known) {
        date_time_now(&today->date, &today->time);
        today->known = 1;
    }
    return date < today->date;
}

enum { MARK, MADE, HELD_OFF };

// Makes the marker's check and its re-creation one step that another run
// cannot split, so that of two runs at the same moment only one finds the
// task not done. A missing marker is made only where none exists yet
// (5Bh); one that exists is locked (5Ch) and looked at again under the
// lock. MADE: this run made the marker, so it was not done. HELD_OFF:
// another program kept the lock past DOS's wait. MARK: mark it as ever,
// with the lock in *lock_handle where one was taken. A DOS without these
// functions (DOS 2, no SHARE) answers an error and the run goes on as
// without them.
static int take_marker(const char *name, int *found, FindRecord *rec, int *lock_handle)
{
    *lock_handle = -1;
    int handle;
    if (!*found) {
        int status = os_create_new(name, &handle, 0);
        if (status == 0) {
            status = os_close(handle);
            if (status != 0) con_printf("DOS err %d closing file %s\n", status, name);
            return MADE;
        }
        // Any other refusal is the create's below to report.
        if (status != DOSERR_FILE_EXISTS) return MARK;
    }
    if (os_open(name, &handle, 0) != 0) return MARK;
    int status = os_lock(handle, 0, 1, 0);
    if (status != 0) {
        os_close(handle);
        return status == DOSERR_LOCK_VIOLATION ? HELD_OFF : MARK;
    }
    *lock_handle = handle;
    *found = os_find_first(name, 0x17, rec) == 0 && !(rec->attr & ATTR_DIRECTORY);
    return MARK;
}

static void give_marker_back(int lock_handle)
{
    if (lock_handle < 0) return;
    os_lock(lock_handle, 0, 1, 1);
    os_close(lock_handle);
}

// The standard error handle, so a batch file's redirected output holds
// only the tool's usual lines.
static void say_held_off(const char *name)
{
    static const char head[] = "DOS error 33 locking file ";
    os_write(2, head, (uint16_t)(sizeof head - 1));
    os_write(2, name, (uint16_t)strlen(name));
    os_write(2, "\r\n", 2);
}

static void mark_done(const char *name)
{
    int handle;
    int status = os_create(name, &handle, 0);
    if (status != 0) {
        con_printf("DOS file error %d creating log file %s\n", status, name);
        return;
    }
    status = os_close(handle);
    if (status != 0) con_printf("DOS err %d closing file %s\n", status, name);
}

int qtoday_main(int argc, char **argv)
{
    switch (help_word(argc, argv)) {
    case ASKS_VERSION:
        help_version("QTODAY", qtoday_help_title);
        return 0;
    case ASKS_HELP:
        qtoday_help();
        return 0;
    }
    TodayOptions opt = {0, 0, 0};
    char name[NAME_MAX_LEN + 1];
    if (read_command_line(argc, argv, name, &opt) != 0) return 0;
    if (name[0] == '\0') strcpy(name, default_name);
    if (opt.trace) con_printf("Using log file %s\n", name);

    // Only a file can be the marker. A wildcard name finds some other entry
    // and a directory is no marker either: both count as no marker found,
    // and the create below says why none can be made there.
    FindRecord rec;
    int plain = strchr(name, '*') == NULL && strchr(name, '?') == NULL;
    int found = plain && os_find_first(name, 0x17, &rec) == 0 && !(rec.attr & ATTR_DIRECTORY);
    // Only a marker found has a date to compare with today's, and only one
    // found is reset or re-dated: a run that finds none never asks the clock.
    Today today = {0, 0, 0};
    int result = found && !before_today(&today, rec.date) ? 0 : 1;

    if (opt.reset) {
        if (result == 0) reset_marker(name, today.date, today.time, &opt);
        return 0;
    }
    if (!opt.check_only) {
        int lock_handle = -1;
        int step = plain ? take_marker(name, &found, &rec, &lock_handle) : MARK;
        if (step == HELD_OFF) {
            // Not knowing whether the task was done, the run ends with 2,
            // which a batch file's IF ERRORLEVEL 1 takes as not done.
            say_held_off(name);
            return 2;
        }
        result = found && !before_today(&today, rec.date) ? 0 : 1;
        if (step == MARK) {
            if (found && rec.size > 0)
                redate_marker(name, today.date, today.time);
            else
                mark_done(name);
        }
        give_marker_back(lock_handle);
    }
    if (opt.trace) {
        if (result != 0)
            con_printf("Return=%d, Action not performed today\n", result);
        else
            con_printf("Return=%d, Action already completed today\n", result);
    }
    return result;
}
