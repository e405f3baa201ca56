// The attribute tool's command line: the file specification, the switch
// text and the options it sets.
#include "qflag.h"

#include "args/args.h"
#include "console/conout.h"
#include "console/textedit.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

static const char bad_first_msg[] = "Invalid First parm.  Use F:filename\n";
static const char bad_last_msg[] = "Invalid Last parm.  Use L:filename\n";
static const char long_spec_msg[] = "File specification too long (%s)\n";
static const char long_first_msg[] = "First file name too long (%s)\n";
static const char long_last_msg[] = "Last file name too long (%s)\n";
static const char bad_size_msg[] = "Size out of range (%s)\n";

// /SZ:[)][(]number, the value after the colon.
static int read_size(const char *value, AttrOptions *opt)
{
    const char *p = value;
    if (*p == ')') {
        opt->size_greater = 1;
        p++;
    }
    if (*p == '(') {
        opt->size_greater = 0;
        p++;
    }
    // Read wider than the 32-bit DOS size, so that a limit beyond it is seen
    // and refused even where long is 32 bits, rather than silently wrapped.
    long long number;
    if (sscanf(p, "%lld", &number) != 1) return 1;
    if (number > INT32_MAX || number < INT32_MIN) {
        con_printf(bad_size_msg, p);
        return 1;
    }
    opt->size_limit = (int32_t)number;
    opt->size_set = 1;
    return 0;
}

#define AT(field) (int16_t) offsetof(AttrOptions, field)

// The letters after /S are tried in this order; anything else leaves the
// plain /S. /H, /R and /A take Y or N and nothing else.
static const ArgRow rows[] = {
    {"T", ARG_FLAG, AT(sel.test), 0, NULL, NULL},
    {"P", ARG_FLAG, AT(sel.ask_each), 0, NULL, NULL},
    {"M", ARG_FLAG, AT(sel.page), 0, NULL, NULL},
    {"O", ARG_FLAG, AT(omit), 0, NULL, NULL},
    {"HY", ARG_FLAG, AT(hidden_on), 0, NULL, NULL},
    {"HN", ARG_FLAG, AT(hidden_off), 0, NULL, NULL},
    {"RY", ARG_FLAG, AT(readonly_on), 0, NULL, NULL},
    {"RN", ARG_FLAG, AT(readonly_off), 0, NULL, NULL},
    {"AY", ARG_FLAG, AT(archive_on), 0, NULL, NULL},
    {"AN", ARG_FLAG, AT(archive_off), 0, NULL, NULL},
    {"F", ARG_NAME, AT(sel.first_set), AT(sel.first_name), bad_first_msg, long_first_msg},
    {"L", ARG_NAME, AT(sel.last_set), AT(sel.last_name), bad_last_msg, long_last_msg},
    {"D", ARG_VALUE | ARG_FROM_LETTER, 0, 0, NULL, NULL},
    {"SH", ARG_FLAG, AT(sel_hidden), 0, NULL, NULL},
    {"SS", ARG_FLAG, AT(sel_system), 0, NULL, NULL},
    {"SR", ARG_FLAG, AT(sel_readonly), 0, NULL, NULL},
    {"SA", ARG_FLAG, AT(sel_archive), 0, NULL, NULL},
    {"SN", ARG_FLAG, AT(system_off), 0, NULL, NULL},
    {"SY", ARG_FLAG, AT(system_on), 0, NULL, NULL},
    {"SZ:", ARG_VALUE, 0, 0, NULL, NULL},
    {"S", ARG_FLAG, AT(walk), 0, NULL, NULL},
};

// Walks the switch text; 0 when every switch was read. The reader hands
// back the date and the size, whose values only this tool reads.
static int read_switches(char *switches, AttrOptions *opt)
{
    ArgReader r;
    arg_start(&r, switches, rows, sizeof rows / sizeof rows[0], 0, opt);
    for (;;) {
        switch (arg_next_value(&r)) {
        case ARG_END: return 0;
        case ARG_REFUSED: return 1;
        }
        int failed = r.row->letters[0] == 'D' ? select_read_date(&opt->sel, r.value)
                                               : read_size(r.value, opt);
        if (failed) return 1;
    }
}

int qflag_parse(int argc, char **argv, AttrOptions *opt, char *spec)
{
    char switches[SWITCH_MAX_LEN + 1];
    memset(opt, 0, sizeof *opt);
    spec[0] = '\0';
    if (argc < 2) return QFLAG_HELP;
    const ArgWords words = {spec, SPEC_TYPED_MAX_LEN, long_spec_msg, switches, SWITCH_MAX_LEN, 0};
    if (arg_gather(argc, argv, &words) != 0) return QFLAG_ERROR;
    text_edit(spec, TE_SQUEEZE | TE_TRIM_LEAD | TE_TRIM_TRAIL | TE_UPPER);
    if (read_switches(switches, opt) != 0) return QFLAG_ERROR;
    return spec[0] == '\0' ? QFLAG_HELP : QFLAG_RUN;
}
