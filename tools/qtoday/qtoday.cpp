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
    DosDate today;
    DosTime now;
    date_time_now(&today, &now);

    TodayOptions opt = {0, 0, 0};
    char name[NAME_MAX_LEN + 1];
    if (read_command_line(argc, argv, name, &opt) != 0) return 0;
    if (name[0] == '\0') strcpy(name, default_name);
    if (opt.trace) con_printf("Using log file %s\n", name);

    // Only a file can be the marker. A wildcard name finds some other entry
    // and a directory is no marker either: both count as no marker found,
    // and the create below says why none can be made there.
    FindRecord rec;
    int found = strchr(name, '*') == NULL && strchr(name, '?') == NULL &&
                os_find_first(name, 0x17, &rec) == 0 && !(rec.attr & ATTR_DIRECTORY);
    int result = found && today <= rec.date ? 0 : 1;

    if (opt.reset) {
        if (result == 0) reset_marker(name, today, now, &opt);
        return 0;
    }
    if (!opt.check_only) {
        if (found && rec.size > 0)
            redate_marker(name, today, now);
        else
            mark_done(name);
    }
    if (opt.trace) {
        if (result != 0)
            con_printf("Return=%d, Action not performed today\n", result);
        else
            con_printf("Return=%d, Action already completed today\n", result);
    }
    return result;
}
