#include "console/fmt.h"

#include <stdint.h>
#include <string.h>

enum { DIGITS_MAX = 20 };  // 18446744073709551615

static char *fill(char *out, char c, int count)
{
    for (int i = 0; i < count; i++) *out++ = c;
    return out;
}

char *fmt_text(char *out, const char *text, size_t len, int width, int flags)
{
    int pad = width > 0 && (size_t)width > len ? width - (int)len : 0;
    if (!(flags & FMT_LEFT)) out = fill(out, ' ', pad);
    memcpy(out, text, len);
    out += len;
    if (flags & FMT_LEFT) out = fill(out, ' ', pad);
    return out;
}

// The digits of a magnitude, written backwards from end; returns the first.
// Values that fit 32 bits take the 32-bit loop: a 16-bit PC divides 64-bit
// numbers only in a library routine.
static char *digits_of(unsigned long long value, char *end)
{
    char *d = end;
    while (value > 0xFFFFFFFFULL) {
        *--d = (char)('0' + value % 10);
        value /= 10;
    }
    uint32_t small = (uint32_t)value;
    do {
        *--d = (char)('0' + small % 10);
        small /= 10;
    } while (small != 0);
    return d;
}

static char *number(char *out, unsigned long long magnitude, int negative, int width, int flags)
{
    char digits[DIGITS_MAX];
    char *end = digits + sizeof digits;
    char *first = digits_of(magnitude, end);
    int len = (int)(end - first) + negative;
    int pad = width > len ? width - len : 0;
    if (flags & FMT_LEFT) flags &= ~FMT_ZERO;
    if (!(flags & (FMT_LEFT | FMT_ZERO))) out = fill(out, ' ', pad);
    if (negative) *out++ = '-';
    if (flags & FMT_ZERO) out = fill(out, '0', pad);
    memcpy(out, first, (size_t)(end - first));
    out += end - first;
    if (flags & FMT_LEFT) out = fill(out, ' ', pad);
    return out;
}

char *fmt_unsigned(char *out, unsigned long long value, int width, int flags)
{
    return number(out, value, 0, width, flags);
}

char *fmt_signed(char *out, long long value, int width, int flags)
{
    // The most negative value has no positive counterpart of its own type;
    // its magnitude is taken unsigned.
    unsigned long long magnitude = value < 0 ? 0ULL - (unsigned long long)value
                                             : (unsigned long long)value;
    return number(out, magnitude, value < 0, width, flags);
}

char *fmt_copy(char *out, size_t size, const char *text)
{
    if (size == 0) return out;
    size_t len = strlen(text);
    if (len > size - 1) len = size - 1;
    memcpy(out, text, len);
    out[len] = '\0';
    return out + len;
}
