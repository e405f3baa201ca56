#include "console/fmt.h"

#include <string.h>

enum { DIGITS_MAX = 20 };  // 18446744073709551615

static char *fill(char *out, char c, int count)
{
    if (count <= 0) return out;
    memset(out, c, (size_t)count);
    return out + count;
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

// The sign and digits are a text, padded as one unless zeros go between
// them.
static char *number(char *out, unsigned long long magnitude, int negative, int width, int flags)
{
    char digits[DIGITS_MAX + 1];
    char *first = digits + sizeof digits;
    // Digits are made from the last to the first, and the loop runs at least once so that 0 prints
    // as "0".
    do {
        *--first = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--first = '-';
    int len = (int)(digits + sizeof digits - first);
    if ((flags & (FMT_LEFT | FMT_ZERO)) != FMT_ZERO)
        return fmt_text(out, first, (size_t)len, width, flags);
    // For -5 in width 4 the sign goes out first, then two zeros fill width 3 around one digit:
    // "-005".
    if (negative) {
        *out++ = *first++;
        len--;
        width--;
    }
    out = fill(out, '0', width - len);
    return fmt_text(out, first, (size_t)len, 0, 0);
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
    // Tested first because size - 1 would wrap round to a huge limit.
    if (size == 0) return out;
    size_t len = strlen(text);
    if (len > size - 1) len = size - 1;
    memcpy(out, text, len);
    out[len] = '\0';
    return out + len;
}

char *fmt_tenths(char *out, double value, int width, int flags)
{
    // A float has 24 significant bits and ten takes 4 more, so the product
    // below is the exact one, and so is its part past the point. Above 2^62
    // the tenths would not fit the count; a negative value, negative zero
    // included, has a sign this does not write.
    if (!(value >= 0.0) || __builtin_signbit(value) || value > 4.0e17 ||
        (double)(float)value != value)
        return NULL;
    double tens = value * 10.0;
    unsigned long long whole = (unsigned long long)tens;
    double part = tens - (double)whole;
    if (part > 0.5 || (part == 0.5 && (whole & 1) != 0)) whole++;
    char digits[DIGITS_MAX + 2];
    char *end = fmt_unsigned(digits, whole / 10, 0, 0);
    *end++ = '.';
    *end++ = (char)('0' + whole % 10);
    if ((flags & (FMT_LEFT | FMT_ZERO)) == FMT_ZERO) {
        out = fill(out, '0', width - (int)(end - digits));
        width = 0;
    }
    return fmt_text(out, digits, (size_t)(end - digits), width, flags & FMT_LEFT);
}
