// The stamp tool's command line: the file specification, the switch text and
// the options it sets.
#include "qstamp.h"

#include "console/conout.h"
#include "dates/dates.h"
#include "dos/dos.h"

#include <stdlib.h>
#include <string.h>

static const char error_line[] = "Error.  Enter QSTAMP without parameters for help.\n";
static const char bad_switch_msg[] = "(%s) is not a valid switch parameter.\n";
static const char bad_first_msg[] = "Invalid First parm.  Use F:filename\n";
static const char bad_last_msg[] = "Invalid Last parm.  Use L:filename\n";
static const char test_msg[] = "TEST specified, no data or files will be changed\n";
static const char no_spec_msg[] = "Error, file specification not entered\n";
static const char long_switches_msg[] = "Too many switches (%s)\n";
static const char long_spec_msg[] = "File specification too long (%s)\n";
static const char long_name_msg[] = "File name too long (%s)\n";
static const char long_value_msg[] = "Switch value too long (%s)\n";

// The first word is searched this far for its switches; a "/" further on
// stays in the file specification, which is then too long to be one.
enum { SWITCH_SEARCH_LEN = 100 };

void qstamp_exit(int code)
{
    // DOS's terminate-with-return-code flushes and closes what is open.
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = (uint16_t)(0x4C00 | (code & 0xFF));
    os_call(&regs);
    exit(code);  // DOS does not come back from 4Ch; this only satisfies the compiler
}

void qstamp_refuse(const char *format, const char *text)
{
    if (format != nullptr) con_printf(format, text);
    con_printf(error_line);
    qstamp_exit(QSTAMP_EXIT_USAGE);
}

static void append_switches(char *switches, const char *text)
{
    if (strlen(switches) + strlen(text) > SWITCH_TEXT_MAX_LEN)
        qstamp_refuse(long_switches_msg, text);
    strcat(switches, text);
}

// Splits the words into the file specification and the switch text. Only
// the first word can be the file specification; later words count only when they
// are switches.
static void split_words(int argc, char **argv, char *spec, char *switches)
{
    spec[0] = '\0';
    switches[0] = '\0';
    if (argc < 2) return;
    char *word = argv[1];
    for (size_t i = 0; word[i] != '\0' && i < SWITCH_SEARCH_LEN; i++) {
        if (word[i] == '/') {
            append_switches(switches, word + i);
            word[i] = '\0';
            break;
        }
    }
    if (strlen(word) > SPEC_MAX_LEN) qstamp_refuse(long_spec_msg, word);
    strcpy(spec, word);
    for (int i = 2; i < argc; i++) {
        if (argv[i][0] == '/') append_switches(switches, argv[i]);
    }
}

static char upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

// The length of the text up to the next "/" or its end.
static size_t value_len(const char *text)
{
    const char *slash = strchr(text, '/');
    return slash != nullptr ? (size_t)(slash - text) : strlen(text);
}

// Copies the value at text, up to the next "/", into a value buffer;
// refuses one that does not fit. Returns the length taken.
static size_t take_value(const char *text, char *value)
{
    size_t len = value_len(text);
    if (len > VALUE_MAX_LEN) {
        char shown[VALUE_MAX_LEN + 1];
        memcpy(shown, text, VALUE_MAX_LEN);
        shown[VALUE_MAX_LEN] = '\0';
        qstamp_refuse(long_value_msg, shown);
    }
    memcpy(value, text, len);
    value[len] = '\0';
    return len;
}

// /F:name and /L:name. An empty name would name no file, so that the first
// name would select nothing and the last name end nothing; it is refused as
// a name left out. Returns where reading goes on.
static char *read_name(char *letter, const char *bad_msg, int16_t *set, char *name)
{
    if (letter[1] != ':') qstamp_refuse(bad_msg, nullptr);
    char *text = letter + 2;
    size_t len = value_len(text);
    if (len == 0) qstamp_refuse(bad_msg, nullptr);
    if (len > NAME_MAX_LEN) {
        char shown[NAME_MAX_LEN + 1];
        memcpy(shown, text, NAME_MAX_LEN);
        shown[NAME_MAX_LEN] = '\0';
        qstamp_refuse(long_name_msg, shown);
    }
    for (size_t i = 0; i < len; i++) name[i] = upper(text[i]);
    name[len] = '\0';
    *set = 1;
    return text + len;
}

// A date written with slashes would end a /D: or /N: value at its first
// slash, so after the colon every "/" followed by a digit is taken as a
// dash; the first "/" followed by anything else begins the next switch.
static void slashes_to_dashes(char *letter)
{
    if (letter[1] != ':') return;
    for (char *q = letter + 2; *q != '\0'; q++) {
        if (*q != '/') continue;
        if (q[1] < '0' || q[1] > '9') break;
        *q = '-';
    }
}

// /D:value.
static char *read_select(char *letter, StampOptions *opt)
{
    slashes_to_dashes(letter);
    char value[VALUE_MAX_LEN + 1];
    size_t len = take_value(letter, value);
    if (date_select_parse(value, &opt->date, &opt->date_cmp) != 0) qstamp_refuse(nullptr, nullptr);
    opt->date_set = 1;
    return letter + len;
}

// /N:value, read as a selector whose comparison means nothing here. The
// help offers /N:mm/dd/yy, so its slashes are read as /D:'s are.
static char *read_new_date(char *letter, StampOptions *opt)
{
    slashes_to_dashes(letter);
    char value[VALUE_MAX_LEN + 1];
    size_t len = take_value(letter, value);
    value[0] = 'D';
    int16_t unused;
    if (date_select_parse(value, &opt->new_date, &unused) != 0) qstamp_refuse(nullptr, nullptr);
    return letter + len;
}

// /I:hh:mm. Whatever stands after the letter is passed over unread.
static char *read_new_time(char *letter, StampOptions *opt)
{
    char *text = letter[1] != '\0' ? letter + 2 : letter + 1;
    char value[VALUE_MAX_LEN + 1];
    size_t len = take_value(text, value);
    if (time_parse(0, value, &opt->new_time) != 0) qstamp_refuse(nullptr, nullptr);
    return text + len;
}

// Walks the switch text. Each switch begins with "/" and ends where the
// next one must begin, so switches cannot be run together.
static void read_switches(char *switches, StampOptions *opt)
{
    char *p = switches;
    while (*p != '\0') {
        if (*p != '/') qstamp_refuse(bad_switch_msg, p);
        char *letter = p + 1;
        switch (upper(*letter)) {
        case 'A':
            opt->archive_only = 1;
            p = letter + 1;
            break;
        case 'M':
            opt->page = 1;
            p = letter + 1;
            break;
        case 'P':
            opt->ask_each = 1;
            p = letter + 1;
            break;
        case 'T':
            opt->test = 1;
            p = letter + 1;
            break;
        case 'F':
            p = read_name(letter, bad_first_msg, &opt->first_set, opt->first_name);
            break;
        case 'L':
            p = read_name(letter, bad_last_msg, &opt->last_set, opt->last_name);
            break;
        case 'D':
            p = read_select(letter, opt);
            break;
        case 'N':
            p = read_new_date(letter, opt);
            break;
        case 'I':
            p = read_new_time(letter, opt);
            break;
        default:
            qstamp_refuse(bad_switch_msg, letter);
        }
    }
}

int qstamp_parse(int argc, char **argv, StampOptions *opt, StampTarget *target)
{
    memset(opt, 0, sizeof *opt);
    opt->new_date = date_today();
    opt->new_time = time_now();
    if (argc < 2) return QSTAMP_HELP;

    char spec[SPEC_MAX_LEN + 1];
    char switches[SWITCH_TEXT_MAX_LEN + 1];
    split_words(argc, argv, spec, switches);
    read_switches(switches, opt);
    if (opt->test) con_printf(test_msg);
    if (spec[0] == '\0') qstamp_refuse(no_spec_msg, nullptr);
    qstamp_split_spec(spec, target);
    return QSTAMP_RUN;
}
