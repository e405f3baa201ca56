// The stamp tool's command line: the file specification, the switch text and
// the options it sets.
#include "qstamp.h"

#include "args/args.h"
#include "console/conout.h"
#include "dates/dates.h"
#include "dos/dos.h"

#include <stddef.h>
#include <string.h>

static const char bad_first_msg[] = "Invalid First parm.  Use F:filename\n";
static const char bad_last_msg[] = "Invalid Last parm.  Use L:filename\n";
static const char test_msg[] = "TEST specified, no data or files will be changed\n";
static const char no_spec_msg[] = "Error, file specification not entered\n";
static const char long_spec_msg[] = "File specification too long (%s)\n";
static const char long_name_msg[] = "File name too long (%s)\n";

#define AT(field) (int16_t) offsetof(StampOptions, field)

// Each switch begins with "/" and ends where the next one must begin, so
// switches cannot be run together. The help offers /N:mm/dd/yy, so /N:'s
// slashes are read as /D:'s are. /I skips the character after its letter,
// whatever it is.
static const ArgRow rows[] = {
    {"A", ARG_FLAG, AT(archive_only), 0, NULL, NULL},
    {"M", ARG_FLAG, AT(sel.page), 0, NULL, NULL},
    {"P", ARG_FLAG, AT(sel.ask_each), 0, NULL, NULL},
    {"T", ARG_FLAG, AT(sel.test), 0, NULL, NULL},
    {"F", ARG_NAME, AT(sel.first_set), AT(sel.first_name), bad_first_msg, long_name_msg},
    {"L", ARG_NAME, AT(sel.last_set), AT(sel.last_name), bad_last_msg, long_name_msg},
    {"D", ARG_VALUE | ARG_FROM_LETTER | ARG_DATE_SLASHES, 0, 0, NULL, NULL},
    {"N", ARG_VALUE | ARG_FROM_LETTER | ARG_DATE_SLASHES, 0, 0, NULL, NULL},
    {"I?", ARG_VALUE, 0, 0, NULL, NULL},
};

// One value the reader hands back: /D:, /N: or /I:. 0, or 1 after the
// date or time entry's message.
static int read_value(const ArgReader *r, StampOptions *opt)
{
    switch (r->row->letters[0]) {
    case 'D':
        return select_read_date(&opt->sel, r->value);
    case 'N': {
        // /N: is read as a selector whose comparison means nothing here.
        char value[ARG_VALUE_MAX_LEN + 1];
        strcpy(value, r->value);
        value[0] = 'D';
        int16_t unused;
        return date_select_parse(value, &opt->new_date, &unused) != 0;
    }
    default:
        return time_parse(0, r->value, &opt->new_time) != 0;
    }
}

// An empty name would name no file, so that the first name would select
// nothing and the last name end nothing: it is refused as a name left out.
// A name too long is shown as far as a name holds.
static int read_switches(char *switches, StampOptions *opt)
{
    ArgReader r;
    arg_start(&r, switches, rows, sizeof rows / sizeof rows[0],
              ARG_NAME_REQUIRED | ARG_SHOW_FITTING, opt);
    for (;;) {
        switch (arg_next_value(&r)) {
        case ARG_END: return 0;
        case ARG_REFUSED: return 1;
        }
        if (read_value(&r, opt) != 0) return 1;
    }
}

int qstamp_parse(int argc, char **argv, StampOptions *opt, char *spec)
{
    memset(opt, 0, sizeof *opt);
    opt->new_date = date_today();
    opt->new_time = time_now();
    spec[0] = '\0';
    if (argc < 2) return QSTAMP_HELP;

    char switches[SWITCH_TEXT_MAX_LEN + 1];
    const ArgWords words = {spec, SPEC_MAX_LEN, long_spec_msg, switches, SWITCH_TEXT_MAX_LEN, 0};
    if (arg_gather(argc, argv, &words) != 0) return QSTAMP_REFUSED;
    if (read_switches(switches, opt) != 0) return QSTAMP_REFUSED;
    if (opt->sel.test) con_printf(test_msg);
    if (spec[0] == '\0') {
        con_printf(no_spec_msg);
        return QSTAMP_REFUSED;
    }
    return QSTAMP_RUN;
}
