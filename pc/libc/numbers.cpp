// Numbers from text, with the limits and the end pointer of strtol and
// strtoul, and the absolute values.
#include "chars.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

// The magnitude as far as it fits `limit`; *overflow when it did not.
const char *read_digits(const char *text, int *base, bool *negative, uint64_t limit,
                        uint64_t *magnitude, bool *overflow, bool *any)
{
    const char *s = text;
    while (is_space(*s)) s++;
    *negative = false;
    if (*s == '+' || *s == '-') *negative = *s++ == '-';
    // The prefix is taken only if a hexadecimal digit follows. In "0xg" the number is the 0 alone,
    // and the end pointer stands at the x.
    if ((*base == 0 || *base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        digit_value(s[2]) < 16) {
        s += 2;
        *base = 16;
    } else if (*base == 0) {
        *base = s[0] == '0' ? 8 : 10;
    }
    *magnitude = 0;
    *overflow = false;
    *any = false;
    for (; digit_value(*s) < *base; s++) {
        uint64_t d = (uint64_t)digit_value(*s);
        // Tested before multiplying, so nothing wraps. With limit 65535 and 6553 read so far, a 5
        // passes, as 65530 / 10 is 6553, but a 6 overflows. The remaining digits are still
        // consumed, so the end pointer passes the whole number.
        if (*magnitude > (limit - d) / (uint64_t)*base) *overflow = true;
        else *magnitude = *magnitude * (uint64_t)*base + d;
        *any = true;
    }
    // Without digits the spaces and sign are given back too.
    return *any ? s : text;
}

int64_t to_signed(const char *text, char **end, int base, int64_t max)
{
    bool negative, overflow, any;
    uint64_t magnitude;
    const char *stop = read_digits(text, &base, &negative, UINT64_MAX, &magnitude, &overflow, &any);
    if (end != nullptr) *end = (char *)stop;
    // The negative side reaches one further: for a max of 2147483647, -2147483648 is still in
    // range.
    uint64_t most = negative ? (uint64_t)max + 1 : (uint64_t)max;
    if (overflow || magnitude > most) return negative ? -max - 1 : max;
    return negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
}

uint64_t to_unsigned(const char *text, char **end, int base, uint64_t max)
{
    bool negative, overflow, any;
    uint64_t magnitude;
    const char *stop = read_digits(text, &base, &negative, max, &magnitude, &overflow, &any);
    if (end != nullptr) *end = (char *)stop;
    if (overflow) return max;
    // A minus sign wraps within the type, so "-1" gives max. The mask cuts the 64-bit result to
    // the width of max, whose bits must therefore be all ones.
    return (negative ? 0 - magnitude : magnitude) & max;
}

}  // namespace

extern "C" {

long strtol(const char *text, char **end, int base)
{
    return (long)to_signed(text, end, base, LONG_MAX);
}

unsigned long strtoul(const char *text, char **end, int base)
{
    return (unsigned long)to_unsigned(text, end, base, ULONG_MAX);
}

long long strtoll(const char *text, char **end, int base)
{
    return to_signed(text, end, base, LLONG_MAX);
}

unsigned long long strtoull(const char *text, char **end, int base)
{
    return to_unsigned(text, end, base, ULLONG_MAX);
}

int atoi(const char *text)
{
    // A value outside long stops at its limit first and is then converted to int.
    return (int)strtol(text, nullptr, 10);
}

long atol(const char *text)
{
    return strtol(text, nullptr, 10);
}

int abs(int n)
{
    return n < 0 ? -n : n;
}

long labs(long n)
{
    return n < 0 ? -n : n;
}

long long llabs(long long n)
{
    return n < 0 ? -n : n;
}

}  // extern "C"
