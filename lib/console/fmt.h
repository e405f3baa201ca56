// Single fields as printf writes them: the same bytes that snprintf gives
// for "%s", "%-13s", "%7lu", "%3d" or "%02d", without reading a format for
// each. The lines a tool prints once a file, and the date and time texts in
// them, are built from these.
#pragma once

#include <stddef.h>
#include <string.h>

// printf's '-' flag (the field is padded on the right) and '0' flag (a
// number is padded with zeros after its sign; '-' wins over it).
enum { FMT_LEFT = 1, FMT_ZERO = 2 };

// Each writes one field at out, adds no NUL and returns the end of what it
// wrote. The caller gives room for the wider of the width and the text: a
// number takes at most 20 digits and its sign.
char *fmt_text(char *out, const char *text, size_t len, int width, int flags);
char *fmt_unsigned(char *out, unsigned long long value, int width, int flags);
char *fmt_signed(char *out, long long value, int width, int flags);

// A number with one decimal, as "%.1f" writes it: the exact value rounded
// to the nearest tenth, a tie to the even tenth. Only a value that a float
// holds (as the figures in megabytes are) and that is not negative is
// written here, since ten times such a value is exact in a double; for any
// other it writes nothing and returns NULL.
char *fmt_tenths(char *out, double value, int width, int flags);

// A text as it stands, as the plain text of a format.
static inline char *fmt_put(char *out, const char *text)
{
    return fmt_text(out, text, strlen(text), 0, 0);
}

// Copies text into the size bytes at out, cut as snprintf's "%s" cuts it to
// leave room for the NUL; returns where the NUL went, so that more text can
// follow in what is left of the buffer. A size of 0 writes nothing.
char *fmt_copy(char *out, size_t size, const char *text);
