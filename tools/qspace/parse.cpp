// The space tool's command line: the drive word, the switch text and the
// options it sets.
#include "qspace.h"

#include "args/args.h"
#include "console/conout.h"
#include "console/help.h"
#include "console/textedit.h"
#include "dos/dos.h"

#include <stddef.h>
#include <string.h>

static const char bad_w_msg[] = "Improper /W value specified\n";
static const char bad_b_msg[] = "Improper /B value specified\n";
static const char long_drive_msg[] = "Drive name too long (%s)\n";
const char qspace_bad_drive_msg[] = "(%s) is not a valid drive.\n";

#define AT(field) (int16_t) offsetof(SpaceOptions, field)

// /W and /B are handed back for their digits; /H shows the help and ends
// the run there.
static const ArgRow rows[] = {
    {"W", ARG_HAND, 0, 0, bad_w_msg, NULL},
    {"B", ARG_HAND, 0, 0, bad_b_msg, NULL},
    {"N", ARG_FLAG, AT(no_scale), 0, NULL, NULL},
    {"M", ARG_FLAG, AT(quiet), 0, NULL, NULL},
    {"P", ARG_FLAG, AT(no_pause), 0, NULL, NULL},
    {"S", ARG_FLAG, AT(no_beep), 0, NULL, NULL},
    {"C", ARG_FLAG, AT(no_reminder), 0, NULL, NULL},
    {"H", ARG_HAND, 0, 0, NULL, NULL},
};

// Reads the decimal digits at *p into value. A number too large for any
// disk stands for "more than any disk holds", so it saturates rather than
// wrapping round to a small or negative threshold.
static int read_number(char **p, int64_t *value)
{
    char *q = *p;
    int64_t n = 0;
    while (*q >= '0' && *q <= '9') {
        int digit = *q - '0';
        n = n > (INT64_MAX - digit) / 10 ? INT64_MAX : n * 10 + digit;
        q++;
    }
    if (q == *p) return 1;
    *value = n;
    *p = q;
    return 0;
}

// Walks the switch text; QSPACE_STOP when the run ends here, after the help
// or a message. Blanks between switches count for nothing.
static int read_switches(char *switches, SpaceOptions *opt)
{
    ArgReader r;
    arg_start(&r, switches, rows, sizeof rows / sizeof rows[0], ARG_SKIP_BLANKS, opt);
    for (;;) {
        switch (arg_next(&r)) {
        case ARG_END: return QSPACE_RUN;
        case ARG_REFUSED: return QSPACE_STOP;
        }
        char letter = r.row->letters[0];
        if (letter == 'H') {
            help_show(&qspace_help);
            return QSPACE_STOP;
        }
        int64_t *value = letter == 'W' ? &opt->warn_pct : &opt->warn_k;
        if (read_number(&r.at, value) != 0) {
            con_printf(r.row->msg);
            return QSPACE_STOP;
        }
        *(letter == 'W' ? &opt->warn_pct_set : &opt->warn_k_set) = 1;
    }
}

// Turns the drive text into the drive number DOS's disk-free call takes.
// A word that does not name a drive is refused: measuring the current
// drive under the name of another would tell a batch file about the wrong
// disk.
static int read_drive(SpaceDrive *drive)
{
    text_edit(drive->text, TE_SQUEEZE | TE_TRIM_LEAD | TE_TRIM_TRAIL | TE_UPPER);
    char letter = drive->text[0];
    if (letter == '\0') {
        int current = os_get_drive();
        drive->number = current + 1;
        drive->text[0] = (char)('A' + current);
        drive->text[1] = ':';
        drive->text[2] = '\0';
        return QSPACE_RUN;
    }
    if (letter >= 'A' && letter <= 'Z' && drive->text[1] == ':') {
        drive->number = letter - 'A' + 1;
        return QSPACE_RUN;
    }
    con_printf(qspace_bad_drive_msg, drive->text);
    return QSPACE_STOP;
}

int qspace_parse(int argc, char **argv, SpaceOptions *opt, SpaceDrive *drive)
{
    char switches[SWITCH_MAX_LEN + 1];
    memset(opt, 0, sizeof *opt);
    drive->number = 0;
    const ArgWords words = {drive->text, DRIVE_TEXT_MAX_LEN, long_drive_msg, switches,
                            SWITCH_MAX_LEN, 0};
    if (arg_gather(argc, argv, &words) != 0) return QSPACE_STOP;
    if (read_switches(switches, opt) == QSPACE_STOP) return QSPACE_STOP;
    return read_drive(drive);
}
