// Names and values of switches: what only the tools whose switches take
// them link.
#include "args/args.h"

#include "console/conout.h"

#include <string.h>

static const char long_value_msg[] = "Switch value too long (%s)\n";

// The length of a value: up to the next "/" or the end.
static size_t value_len(const char *text)
{
    const char *slash = strchr(text, '/');
    return slash != NULL ? (size_t)(slash - text) : strlen(text);
}

// Prints a message that shows the first len characters of text, as far as
// a value holds them.
static void say_cut(ArgReader *r, const char *format, const char *text, size_t len)
{
    if (len > ARG_VALUE_MAX_LEN) len = ARG_VALUE_MAX_LEN;
    memcpy(r->value, text, len);
    r->value[len] = '\0';
    con_printf(format, r->value);
}

// The slashes of a date after "X:" that a digit follows become dashes, in
// the switch text itself; the first other "/" begins the next switch.
static void slashes_to_dashes(char *letter)
{
    if (letter[1] != ':') return;
    for (char *q = letter + 2; *q != '\0'; q++) {
        if (*q != '/') continue;
        if (q[1] < '0' || q[1] > '9') break;
        *q = '-';
    }
}

// ":" and a name; returns where reading goes on, or NULL after a message.
static char *read_name(ArgReader *r, const ArgRow *row, char *after)
{
    if (after[0] != ':') {
        con_printf(row->msg);
        return NULL;
    }
    char *text = after + 1;
    size_t len = value_len(text);
    if (len == 0 && (r->rules & ARG_NAME_REQUIRED)) {
        con_printf(row->msg);
        return NULL;
    }
    if (len > ARG_NAME_MAX_LEN) {
        size_t shown = (r->rules & ARG_SHOW_FITTING) ? (size_t)ARG_NAME_MAX_LEN : len;
        say_cut(r, row->long_msg, text, shown);
        return NULL;
    }
    char *name = r->options + row->to;
    for (size_t i = 0; i < len; i++) name[i] = (char)arg_upper((unsigned char)text[i]);
    name[len] = '\0';
    *(int16_t *)(r->options + row->flag) = 1;
    return text + len;
}

// A value handed back; NULL after a message.
static char *take_value(ArgReader *r, const ArgRow *row, char *letter, char *after)
{
    if (row->kind & ARG_DATE_SLASHES) slashes_to_dashes(letter);
    char *text = (row->kind & ARG_FROM_LETTER) ? letter : after;
    size_t len = value_len(text);
    if (len > ARG_VALUE_MAX_LEN) {
        say_cut(r, long_value_msg, text, ARG_VALUE_MAX_LEN);
        return NULL;
    }
    memcpy(r->value, text, len);
    r->value[len] = '\0';
    return text + len;
}

int arg_next_value(ArgReader *r)
{
    for (;;) {
        int got = arg_next(r);
        if (got != ARG_HANDED) return got;
        const ArgRow *row = r->row;
        int kind = row->kind & ARG_KIND;
        if (kind == ARG_HAND) return got;
        char *next = kind == ARG_NAME ? read_name(r, row, r->at)
                                      : take_value(r, row, r->letter, r->at);
        if (next == NULL) return ARG_REFUSED;
        r->at = next;
        if (kind == ARG_VALUE) return ARG_HANDED;
    }
}
