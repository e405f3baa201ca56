// The one reading of the command line that all four tools share: the words
// gathered into an operand and a switch text, and the switch text walked
// against a tool's table. Every tool's own description reads the words the
// same way, so the rule is said once; where the tools part (which switches,
// their limits and messages, what a refusal does), they say so in their
// rows and rules.
#include "args/args.h"

#include "console/conout.h"

#include <string.h>

static const char bad_switch_msg[] = "(%s) is not a valid switch parameter.\n";
static const char long_switches_msg[] = "Too many switches (%s)\n";

int arg_upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

char *arg_switch_text(char **argv, int i, size_t search)
{
    char *word = argv[i];
    if (i > 1) return word[0] == '/' ? word : NULL;
    for (size_t k = 0; word[k] != '\0' && k < search; k++)
        if (word[k] == '/') return word + k;
    return NULL;
}

// Appends text to the switch text; refuses what does not fit.
static int append_switches(const ArgWords *w, const char *text)
{
    if (strlen(w->switches) + strlen(text) > w->switches_max) {
        con_printf(long_switches_msg, text);
        return 1;
    }
    strcat(w->switches, text);
    return 0;
}

int arg_gather(int argc, char **argv, const ArgWords *w)
{
    w->operand[0] = '\0';
    w->switches[0] = '\0';
    if (argc < 2) return 0;
    char *word = argv[1];
    char *first = arg_switch_text(argv, 1, ARG_SEARCH_LEN);
    size_t cut = first != NULL ? (size_t)(first - word) : strlen(word);
    if ((w->rules & ARG_OPERAND_AS_TYPED) && cut > w->operand_max) {
        con_printf(w->long_operand_msg, word);
        return 1;
    }
    if (first != NULL) {
        if (append_switches(w, first) != 0) return 1;
        *first = '\0';
    }
    if (cut > w->operand_max) {
        con_printf(w->long_operand_msg, word);
        return 1;
    }
    strcpy(w->operand, word);
    for (int i = 2; i < argc; i++) {
        const char *text = arg_switch_text(argv, i, ARG_SEARCH_LEN);
        if (text != NULL && append_switches(w, text) != 0) return 1;
    }
    return 0;
}

void arg_start(ArgReader *r, char *switches, const ArgRow *rows, size_t row_count, int rules,
               void *options)
{
    r->at = switches;
    r->options = (char *)options;
    r->rows = rows;
    r->row_count = row_count;
    r->rules = rules;
    r->row = NULL;
    r->value[0] = '\0';
}

// The row whose letters stand at text, and where the text after them goes
// on; NULL when there is none.
static const ArgRow *find_row(const ArgReader *r, char *text, char **after)
{
    for (size_t i = 0; i < r->row_count; i++) {
        const char *letters = r->rows[i].letters;
        char *p = text;
        size_t k = 0;
        for (; letters[k] != '\0'; k++) {
            if (letters[k] == '?') {
                if (*p != '\0') p++;
            } else if (arg_upper((unsigned char)*p) != letters[k]) {
                break;
            } else {
                p++;
            }
        }
        if (letters[k] == '\0') {
            *after = p;
            return &r->rows[i];
        }
    }
    return NULL;
}

static int16_t *flag_of(const ArgReader *r, const ArgRow *row)
{
    return (int16_t *)(r->options + row->flag);
}

int arg_next(ArgReader *r)
{
    for (;;) {
        char *p = r->at;
        if (r->rules & ARG_SKIP_BLANKS)
            while (*p == ' ') p++;
        r->at = p;
        if (*p == '\0') return ARG_END;
        if (*p != '/') {
            con_printf(bad_switch_msg, p);
            return ARG_REFUSED;
        }
        char *letter = p + 1;
        char *after;
        const ArgRow *row = find_row(r, letter, &after);
        if (row == NULL) {
            con_printf(bad_switch_msg, letter);
            return ARG_REFUSED;
        }
        r->at = after;
        if ((row->kind & ARG_KIND) != ARG_FLAG) {
            r->letter = letter;
            r->row = row;
            return ARG_HANDED;
        }
        *flag_of(r, row) = 1;
    }
}
