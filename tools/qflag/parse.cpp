// The attribute tool's command line: the file specification, the switch
// text and the options it sets.
#include "qflag.h"

#include "console/conout.h"
#include "console/textedit.h"
#include "dates/dates.h"

#include <stdio.h>
#include <string.h>

static const char bad_switch_msg[] = "(%s) is not a valid switch parameter.\n";
static const char bad_first_msg[] = "Invalid First parm.  Use F:filename\n";
static const char bad_last_msg[] = "Invalid Last parm.  Use L:filename\n";
static const char long_switches_msg[] = "Too many switches (%s)\n";
static const char long_spec_msg[] = "File specification too long (%s)\n";
static const char long_first_msg[] = "First file name too long (%s)\n";
static const char long_last_msg[] = "Last file name too long (%s)\n";
static const char bad_size_msg[] = "Size out of range (%s)\n";

// The first word is searched this far for its switches.
enum { SWITCH_SEARCH_LEN = 100 };

static int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

static int append_switches(char *switches, const char *text)
{
    if (strlen(switches) + strlen(text) > SWITCH_MAX_LEN) {
        con_printf(long_switches_msg, text);
        return 1;
    }
    strcat(switches, text);
    return 0;
}

// Splits the words into the file specification and the switch text.
static int split_words(int argc, char **argv, char *spec, char *switches)
{
    char *word = argv[1];
    for (size_t i = 0; word[i] != '\0' && i < SWITCH_SEARCH_LEN; i++) {
        if (word[i] == '/') {
            if (append_switches(switches, word + i) != 0) return 1;
            word[i] = '\0';
            break;
        }
    }
    if (strlen(word) > SPEC_TYPED_MAX_LEN) {
        con_printf(long_spec_msg, word);
        return 1;
    }
    strcpy(spec, word);
    text_edit(spec, TE_SQUEEZE | TE_TRIM_LEAD | TE_TRIM_TRAIL | TE_UPPER);
    for (int i = 2; i < argc; i++) {
        if (argv[i][0] == '/' && append_switches(switches, argv[i]) != 0) return 1;
    }
    return 0;
}

// The length of a switch's value: up to the next "/" or the end.
static size_t value_len(const char *p)
{
    const char *q = strchr(p, '/');
    return q == NULL ? strlen(p) : (size_t)(q - p);
}

// /F:name and /L:name. p stands on the letter; returns the text after the
// value, or NULL after a message.
static const char *read_name(const char *p, char *name, int16_t *set, const char *bad_msg,
                             const char *long_msg)
{
    if (p[1] != ':') {
        con_printf(bad_msg);
        return NULL;
    }
    p += 2;
    size_t len = value_len(p);
    if (len > NAME_MAX_LEN) {
        char text[SWITCH_MAX_LEN + 1];
        snprintf(text, sizeof text, "%.*s", (int)len, p);
        con_printf(long_msg, text);
        return NULL;
    }
    for (size_t i = 0; i < len; i++) name[i] = (char)upper(p[i]);
    name[len] = '\0';
    *set = 1;
    return p + len;
}

// /D:... p stands on the letter D, which date entry reads with the rest.
static const char *read_date(const char *p, AttrOptions *opt)
{
    char text[SWITCH_MAX_LEN + 1];
    size_t len = value_len(p);
    snprintf(text, sizeof text, "%.*s", (int)len, p);
    if (date_select_parse(text, &opt->date, &opt->date_cmp) != 0) return NULL;
    opt->date_set = 1;
    return p + len;
}

// /SZ:[)][(]number. p stands on the colon.
static const char *read_size(const char *p, AttrOptions *opt)
{
    p++;
    if (*p == ')') {
        opt->size_greater = 1;
        p++;
    }
    if (*p == '(') {
        opt->size_greater = 0;
        p++;
    }
    char text[SWITCH_MAX_LEN + 1];
    size_t len = value_len(p);
    snprintf(text, sizeof text, "%.*s", (int)len, p);
    // Read wider than the 32-bit DOS size, so that a limit beyond it is seen
    // and refused even where long is 32 bits, rather than silently wrapped.
    long long value;
    if (sscanf(text, "%lld", &value) != 1) return NULL;
    if (value > INT32_MAX || value < INT32_MIN) {
        con_printf(bad_size_msg, text);
        return NULL;
    }
    opt->size_limit = (int32_t)value;
    opt->size_set = 1;
    return p + len;
}

// A set/clear pair such as /HY and /HN. p stands on the first letter.
static const char *read_pair(const char *p, int16_t *on, int16_t *off)
{
    int second = upper(p[1]);
    if (second == 'Y') {
        *on = 1;
    } else if (second == 'N') {
        *off = 1;
    } else {
        con_printf(bad_switch_msg, p);
        return NULL;
    }
    return p + 2;
}

// The letters after /S, tried in this order; anything else leaves the
// plain /S.
static const char *read_s(const char *p, AttrOptions *opt)
{
    struct {
        char letter;
        int16_t *flag;
    } const table[] = {
        {'H', &opt->sel_hidden}, {'S', &opt->sel_system}, {'R', &opt->sel_readonly},
        {'A', &opt->sel_archive}, {'N', &opt->system_off}, {'Y', &opt->system_on},
    };
    int second = upper(p[1]);
    for (size_t i = 0; i < sizeof table / sizeof table[0]; i++) {
        if (second == table[i].letter) {
            *table[i].flag = 1;
            return p + 2;
        }
    }
    if (second == 'Z' && p[2] == ':') return read_size(p + 2, opt);
    opt->walk = 1;
    return p + 1;
}

// One switch, its letter at p; returns the text after it, or NULL.
static const char *read_switch(const char *p, AttrOptions *opt)
{
    switch (upper(*p)) {
    case 'T': opt->test = 1; return p + 1;
    case 'P': opt->ask_each = 1; return p + 1;
    case 'M': opt->page = 1; return p + 1;
    case 'O': opt->omit = 1; return p + 1;
    case 'H': return read_pair(p, &opt->hidden_on, &opt->hidden_off);
    case 'R': return read_pair(p, &opt->readonly_on, &opt->readonly_off);
    case 'A': return read_pair(p, &opt->archive_on, &opt->archive_off);
    case 'F': return read_name(p, opt->first_name, &opt->first_set, bad_first_msg, long_first_msg);
    case 'L': return read_name(p, opt->last_name, &opt->last_set, bad_last_msg, long_last_msg);
    case 'D': return read_date(p, opt);
    case 'S': return read_s(p, opt);
    default:
        con_printf(bad_switch_msg, p);
        return NULL;
    }
}

int qflag_parse(int argc, char **argv, AttrOptions *opt, char *spec)
{
    char switches[SWITCH_MAX_LEN + 1];
    memset(opt, 0, sizeof *opt);
    spec[0] = '\0';
    switches[0] = '\0';
    if (argc < 2) return QFLAG_HELP;
    if (split_words(argc, argv, spec, switches) != 0) return QFLAG_ERROR;
    const char *p = switches;
    while (*p != '\0') {
        if (*p != '/') {
            con_printf(bad_switch_msg, p);
            return QFLAG_ERROR;
        }
        p = read_switch(p + 1, opt);
        if (p == NULL) return QFLAG_ERROR;
    }
    return spec[0] == '\0' ? QFLAG_HELP : QFLAG_RUN;
}
