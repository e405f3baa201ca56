// The scanf engine over a text: white space, literal bytes, and the
// conversions d i u o x X c s [ n %, with field widths, '*' and the length
// modifiers. Numbers are read the way strtol and strtoul read them: a value
// too large for a long (or a long long under ll) stops at the limit, and the
// field is then cut to the size it is stored in.
#include "chars.h"

#include "format.h"

#include <limits.h>
#include <stdint.h>

namespace {

enum Length { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_J, LEN_Z, LEN_T };

struct Field {
    bool store;
    int width;  // 0: no limit
    Length length;
    char conversion;
};

// What remains of a field's width: `used` bytes taken so far.
bool room(const Field *f, int used)
{
    // A width written as 0 counts as none, because read_field starts from 0.
    return f->width == 0 || used < f->width;
}

// Like its printf counterpart it returns the place of the conversion letter, possibly the NUL. For
// a set that is the '[', and read_set goes on from there.
const char *read_field(const char *p, Field *f)
{
    f->store = true;
    if (*p == '*') {
        f->store = false;
        p++;
    }
    f->width = 0;
    while (*p >= '0' && *p <= '9') {
        // Further digits are skipped without being counted, which keeps the width below
        // 1000000000.
        if (f->width < 100000000) f->width = f->width * 10 + (*p - '0');
        p++;
    }
    f->length = LEN_NONE;
    switch (*p) {
    case 'h':
        p++;
        f->length = LEN_H;
        if (*p == 'h') {
            p++;
            f->length = LEN_HH;
        }
        break;
    case 'l':
        p++;
        f->length = LEN_L;
        if (*p == 'l') {
            p++;
            f->length = LEN_LL;
        }
        break;
    case 'j': p++; f->length = LEN_J; break;
    case 'z': p++; f->length = LEN_Z; break;
    case 't': p++; f->length = LEN_T; break;
    default: break;
    }
    f->conversion = *p;
    return p;
}

// Serves the unsigned conversions as well: their value comes as the same 64 bits in an int64_t,
// and the cast keeps the low ones the target has room for.
void store_signed(const Field *f, va_list *args, int64_t v)
{
    switch (f->length) {
    case LEN_HH: *va_arg(*args, signed char *) = (signed char)v; break;
    case LEN_H: *va_arg(*args, short *) = (short)v; break;
    case LEN_L: *va_arg(*args, long *) = (long)v; break;
    case LEN_LL: *va_arg(*args, long long *) = (long long)v; break;
    case LEN_J: *va_arg(*args, intmax_t *) = (intmax_t)v; break;
    case LEN_Z: *va_arg(*args, size_t *) = (size_t)v; break;
    case LEN_T: *va_arg(*args, ptrdiff_t *) = (ptrdiff_t)v; break;
    default: *va_arg(*args, int *) = (int)v; break;
    }
}

// Reads one number as strtol or strtoul would; false when no digit came.
bool read_integer(const char **sp, const Field *f, int64_t *result)
{
    const char *s = *sp;
    int used = 0;
    bool negative = false;
    // The sign uses up width: "%1d" on "-5" takes the minus, finds no room for a digit and fails.
    if (room(f, used) && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        s++;
        used++;
    }
    char c = f->conversion;
    int base = c == 'o' ? 8 : (c == 'x' || c == 'X') ? 16 : c == 'i' ? 0 : 10;
    bool any = false;
    // For 'i' the leading zero decides the base: "012" is read as octal 10, "0x1f" as 31, while
    // "12" stays decimal.
    if ((base == 0 || base == 16) && room(f, used) && *s == '0') {
        // The '0' is a digit in any case; an 'x' after it is a prefix that
        // makes the rest hexadecimal.
        s++;
        used++;
        any = true;
        if (room(f, used) && (*s == 'x' || *s == 'X')) {
            base = 16;
            s++;
            used++;
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0) base = 10;
    bool is_signed = c == 'd' || c == 'i';
    // z and t need the 64-bit limits only where size_t is wider than long; elsewhere the limits of
    // long cover them.
    bool wide = f->length == LEN_LL || f->length == LEN_J ||
                ((f->length == LEN_Z || f->length == LEN_T) && sizeof(size_t) > sizeof(long));
    uint64_t limit_u = wide ? UINT64_MAX : (uint64_t)ULONG_MAX;
    uint64_t magnitude = 0;
    bool overflow = false;
    while (room(f, used) && digit_value(*s) < base) {
        uint64_t d = (uint64_t)digit_value(*s);
        // The digits go on being consumed after an overflow, so the next field starts behind the
        // whole number.
        if (magnitude > (limit_u - d) / (uint64_t)base) overflow = true;
        else magnitude = magnitude * (uint64_t)base + d;
        s++;
        used++;
        any = true;
    }
    *sp = s;
    if (!any) return false;
    if (is_signed) {
        int64_t max = wide ? INT64_MAX : (int64_t)LONG_MAX;
        uint64_t most = negative ? (uint64_t)max + 1 : (uint64_t)max;
        if (overflow || magnitude > most) {
            *result = negative ? -max - 1 : max;
        } else {
            *result = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
        }
    } else {
        uint64_t v = overflow ? limit_u : (negative ? 0 - magnitude : magnitude);
        // Negation was done in 64 bits; this brings "-1" down to ULONG_MAX.
        if (!wide) v &= limit_u;
        *result = (int64_t)v;
    }
    return true;
}

// The bytes of a %[...] set; p stands after the '['. Returns the ']'.
const char *read_set(const char *p, bool *in_set)
{
    bool invert = false;
    if (*p == '^') {
        invert = true;
        p++;
    }
    for (int i = 0; i < 256; i++) in_set[i] = false;
    // Directly after '[' or '^' a ']' is a member of the set and does not close it.
    if (*p == ']') {
        in_set[(unsigned char)']'] = true;
        p++;
    }
    while (*p != '\0' && *p != ']') {
        unsigned char from = (unsigned char)*p;
        // A '-' makes a range only between two bytes in rising order. In "[a-]" and "[z-a]" it
        // falls through and is a member itself.
        if (p[1] == '-' && p[2] != ']' && p[2] != '\0' && (unsigned char)p[2] >= from) {
            // c is an int because an unsigned char could never pass an upper end of 255.
            for (int c = from; c <= (unsigned char)p[2]; c++) in_set[c] = true;
            p += 3;
        } else {
            in_set[from] = true;
            p++;
        }
    }
    if (invert)
        for (int i = 0; i < 256; i++) in_set[i] = !in_set[i];
    return p;
}

}  // namespace

int pc_vscan(const char *text, const char *format, va_list args)
{
    va_list ap;
    // The helpers take a va_list *, which needs a real local object: a parameter of an array type
    // would have decayed to a pointer.
    va_copy(ap, args);
    const char *s = text;
    const char *p = format;
    int stored = 0;
    // The result when the text runs out: -1 while nothing is stored yet.
    int ran_out = -1;
    int result = 0;
    bool done = false;
    while (*p != '\0' && !done) {
        // White space in the format matches any amount in the text, even none, so it cannot fail.
        if (is_space(*p)) {
            while (is_space(*p)) p++;
            while (is_space(*s)) s++;
            continue;
        }
        if (*p != '%') {
            // Running out and differing give separate results: with "%d,%d" the text "5" ends at
            // the comma and returns 1, and an empty text returns -1.
            if (*s == '\0') {
                result = ran_out;
                done = true;
            } else if (*s != *p) {
                result = stored;
                done = true;
            } else {
                s++;
                p++;
            }
            continue;
        }
        Field f;
        p = read_field(p + 1, &f);
        char c = f.conversion;
        // Handled before the test for the end of the text, so "%d%n" on "42" still stores 2. It
        // takes no input and is not counted as a field.
        if (c == 'n') {
            if (f.store) store_signed(&f, &ap, (int64_t)(s - text));
            p++;
            continue;
        }
        // 'c' and '[' take white space as data; the others skip it first.
        if (c != 'c' && c != '[')
            while (is_space(*s)) s++;
        if (c == '\0' || *s == '\0') {
            result = c == '\0' ? stored : ran_out;
            done = true;
            continue;
        }
        bool matched = true;
        switch (c) {
        case '%':
            if (*s == '%') s++;
            else matched = false;
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            int64_t v;
            matched = read_integer(&s, &f, &v);
            if (matched && f.store) store_signed(&f, &ap, v);
            break;
        }
        case 'c': {
            // Without a width one byte is read. No NUL is added, unlike for 's' and '['.
            int width = f.width == 0 ? 1 : f.width;
            // A suppressed field has no argument; fetching one would shift all later ones.
            char *out = f.store ? va_arg(ap, char *) : nullptr;
            for (int i = 0; i < width && *s != '\0'; i++, s++)
                if (out != nullptr) out[i] = *s;
            break;
        }
        case 's': {
            char *out = f.store ? va_arg(ap, char *) : nullptr;
            int used = 0;
            // At least one byte is taken, as white space and the end of the text were dealt with
            // above. The target needs room for the NUL besides the width.
            while (*s != '\0' && !is_space(*s) && room(&f, used)) {
                if (out != nullptr) out[used] = *s;
                s++;
                used++;
            }
            if (out != nullptr) out[used] = '\0';
            break;
        }
        case '[': {
            bool in_set[256];
            // Leaves p at the closing ']', or at the NUL if the set is not closed.
            p = read_set(p + 1, in_set);
            char *out = f.store ? va_arg(ap, char *) : nullptr;
            int used = 0;
            // The NUL test must stay, because an inverted set contains the zero byte.
            while (*s != '\0' && in_set[(unsigned char)*s] && room(&f, used)) {
                if (out != nullptr) out[used] = *s;
                s++;
                used++;
            }
            if (used == 0) matched = false;
            else if (out != nullptr) out[used] = '\0';
            break;
        }
        default:
            matched = false;
            break;
        }
        if (!matched) {
            result = stored;
            done = true;
            continue;
        }
        // "%%" stores nothing although its store flag is set, so it is left out by name.
        if (f.store && c != '%') {
            stored++;
            ran_out = stored;
        }
        // Steps over the conversion letter or the ']', but not over the NUL an unclosed set leaves
        // p at.
        if (*p != '\0') p++;
    }
    va_end(ap);
    return done ? result : stored;
}
