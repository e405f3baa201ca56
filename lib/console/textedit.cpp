// In-place normalisation of typed text: one pass per flag bit, over a heap
// copy, with an optional protection of quoted parts.
#include "console/textedit.h"

#include <stdlib.h>
#include <string.h>

// The quote state lives for the whole call: a pass that ends inside an
// unclosed quoted part leaves the next pass starting inside it.
struct QuoteState {
    int protect;
    int inside;
    char open;  // the quote that opened the part, a blank while outside
};

static int is_white(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
static int is_control(unsigned char c) { return c < 32 || c == 127; }

// Opening quotes are protected; the closing one reads as plain text, which
// no pass changes; a quote of the other kind inside is protected text.
static int quote_check(QuoteState *q, unsigned char c)
{
    if (q->protect && (c == '\'' || c == '"')) {
        if (c == (unsigned char)q->open) {
            q->inside = 0;
            q->open = ' ';
        } else if (!q->inside) {
            q->inside = 1;
            q->open = (char)c;
        }
    }
    return q->inside;
}

static void squeeze(char *s, QuoteState *q)
{
    char *out = s;
    for (const char *p = s; *p != '\0'; p++) {
        unsigned char c = (unsigned char)*p;
        if (c >= 128) continue;
        if (quote_check(q, c) || !is_white(c)) *out++ = (char)c;
    }
    *out = '\0';
}

static char *trim_lead(char *s)
{
    while (is_white((unsigned char)*s)) s++;
    return s;
}

static void trim_trail(char *s)
{
    size_t len = strlen(s);
    while (len > 0 && is_white((unsigned char)s[len - 1])) len--;
    s[len] = '\0';
}

static void collapse(char *s, QuoteState *q)
{
    char *out = s;
    int after_blank = 0;
    for (const char *p = s; *p != '\0'; p++) {
        unsigned char c = (unsigned char)*p;
        if (quote_check(q, c) || c >= 128 || !is_white(c)) {
            *out++ = (char)c;
            after_blank = 0;
        } else if (!after_blank) {
            *out++ = ' ';
            after_blank = 1;
        }
    }
    *out = '\0';
}

static void change_case(char *s, QuoteState *q, char from, char to)
{
    for (char *p = s; *p != '\0'; p++) {
        unsigned char c = (unsigned char)*p;
        if (!quote_check(q, c) && c >= (unsigned char)from && c <= (unsigned char)from + 25)
            *p = (char)(c - from + to);
    }
}

static void remove_controls(char *s, QuoteState *q)
{
    char *out = s;
    for (const char *p = s; *p != '\0'; p++) {
        unsigned char c = (unsigned char)*p;
        if (quote_check(q, c) || c >= 128 || !is_control(c)) *out++ = (char)c;
    }
    *out = '\0';
}

char *text_edit(char *text, int flags)
{
    QuoteState q = {(flags & TE_QUOTES) != 0, 0, ' '};
    size_t size = strlen(text) + 1;
    char *copy = (char *)malloc(size);
    // Without a working copy the text is handed back as it was typed: the
    // caller then reads it unedited, which is safer than reading half of it.
    if (copy == NULL) return text;
    memcpy(copy, text, size);

    char *start = copy;
    if (flags & TE_SQUEEZE) squeeze(start, &q);
    if (flags & TE_TRIM_LEAD) start = trim_lead(start);
    if (flags & TE_TRIM_TRAIL) trim_trail(start);
    if (flags & TE_COLLAPSE) collapse(start, &q);
    if (flags & TE_UPPER) change_case(start, &q, 'a', 'A');
    if (flags & TE_LOWER) change_case(start, &q, 'A', 'a');
    if (flags & TE_NOCTRL) remove_controls(start, &q);

    memcpy(text, start, strlen(start) + 1);
    free(copy);
    return text;
}
