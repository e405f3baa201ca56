// The space tool's command line: the drive word, the switch text and the
// options it sets.
#include "qspace.h"

#include "console/conout.h"
#include "console/help.h"
#include "console/textedit.h"
#include "dos/dos.h"

#include <string.h>

static const char bad_switch_msg[] = "(%s) is not a valid switch parameter.\n";
static const char bad_w_msg[] = "Improper /W value specified\n";
static const char bad_b_msg[] = "Improper /B value specified\n";
static const char long_switches_msg[] = "Too many switches (%s)\n";
static const char long_drive_msg[] = "Drive name too long (%s)\n";
const char qspace_bad_drive_msg[] = "(%s) is not a valid drive.\n";

// The first word is searched this far for its switches; a "/" further on
// stays in the drive text, which is then too long to be a drive.
enum { SWITCH_SEARCH_LEN = 100 };

// Appends text to the switch text; refuses what does not fit.
static int append_switches(char *switches, const char *text)
{
    if (strlen(switches) + strlen(text) > SWITCH_MAX_LEN) {
        con_printf(long_switches_msg, text);
        return 1;
    }
    strcat(switches, text);
    return 0;
}

// Splits the words into the drive text and the switch text. The first word
// may carry switches of its own after its first "/"; later words count only
// when they are switches.
static int split_words(int argc, char **argv, char *drive_text, char *switches)
{
    drive_text[0] = '\0';
    switches[0] = '\0';
    if (argc < 2) return 0;
    char *word = argv[1];
    for (size_t i = 0; word[i] != '\0' && i < SWITCH_SEARCH_LEN; i++) {
        if (word[i] == '/') {
            if (append_switches(switches, word + i) != 0) return 1;
            word[i] = '\0';
            break;
        }
    }
    if (strlen(word) > DRIVE_TEXT_MAX_LEN) {
        con_printf(long_drive_msg, word);
        return 1;
    }
    strcpy(drive_text, word);
    for (int i = 2; i < argc; i++) {
        if (argv[i][0] == '/' && append_switches(switches, argv[i]) != 0) return 1;
    }
    return 0;
}

// Reads the decimal digits at *p into value. A number too large for any
// disk stands for "more than any disk holds", so it saturates rather than
// wrapping round to a small or negative threshold.
static int read_number(const char **p, int64_t *value)
{
    const char *q = *p;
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
// or a message.
static int read_switches(const char *switches, SpaceOptions *opt)
{
    const char *p = switches;
    while (*p != '\0') {
        if (*p == ' ') {
            p++;
            continue;
        }
        if (*p != '/') {
            con_printf(bad_switch_msg, p);
            return QSPACE_STOP;
        }
        p++;
        char letter = *p;
        if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 32);
        switch (letter) {
        case 'W':
            p++;
            if (read_number(&p, &opt->warn_pct) != 0) {
                con_printf(bad_w_msg);
                return QSPACE_STOP;
            }
            opt->warn_pct_set = 1;
            continue;
        case 'B':
            p++;
            if (read_number(&p, &opt->warn_k) != 0) {
                con_printf(bad_b_msg);
                return QSPACE_STOP;
            }
            opt->warn_k_set = 1;
            continue;
        case 'N':
            opt->no_scale = 1;
            break;
        case 'M':
            opt->quiet = 1;
            break;
        case 'P':
            opt->no_pause = 1;
            break;
        case 'S':
            opt->no_beep = 1;
            break;
        case 'C':
            opt->no_reminder = 1;
            break;
        case 'H':
            help_show(&qspace_help);
            return QSPACE_STOP;
        default:
            con_printf(bad_switch_msg, p);
            return QSPACE_STOP;
        }
        p++;
    }
    return QSPACE_RUN;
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
    if (split_words(argc, argv, drive->text, switches) != 0) return QSPACE_STOP;
    if (read_switches(switches, opt) == QSPACE_STOP) return QSPACE_STOP;
    return read_drive(drive);
}
