// The printf engine: flags, width, precision, the length modifiers, and the
// conversions d i u o x X c s p n e E f F g G, formatted as the C standard
// describes them. Floating-point values are converted exactly and rounded
// half to even, so a figure prints the same digits here as on the host.
#include "format.h"

#include <stdint.h>

namespace {

struct Out {
    char *buffer;
    size_t size;
    size_t length;  // of the whole text, kept or not
};

// Text that does not fit is still counted, so length is the write position and, at the end, the
// full length pc_vformat returns.
void put(Out *o, char c)
{
    // One byte is held back for the NUL: with size 4, bytes 0 to 2 are stored. The test adds to
    // length because size - 1 would wrap to a huge number for size 0 and let every byte through.
    if (o->length + 1 < o->size) o->buffer[o->length] = c;
    o->length++;
}

void put_run(Out *o, char c, int count)
{
    for (; count > 0; count--) put(o, c);
}

void put_text(Out *o, const char *text, int len)
{
    for (int i = 0; i < len; i++) put(o, text[i]);
}

enum Length { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_J, LEN_Z, LEN_T, LEN_BIG_L };

struct Spec {
    bool left, plus, space, alt, zero;
    int width;
    int precision;  // -1: none given
    Length length;
    char conversion;
};

int read_number(const char **p)
{
    int n = 0;
    while (**p >= '0' && **p <= '9') {
        // Digits past this cap are consumed but not counted, so n ends at 999999999 at most and
        // the pointer still lands after the whole number.
        if (n < 100000000) n = n * 10 + (**p - '0');
        (*p)++;
    }
    return n;
}

// Takes p just after the '%' and returns the place of the conversion letter, which is the format's
// NUL when the text ends early. args is a pointer so that what a '*' takes is gone before convert
// fetches the value.
const char *read_spec(const char *p, Spec *s, va_list *args)
{
    *s = Spec{false, false, false, false, false, 0, -1, LEN_NONE, 0};
    // A '0' here is a flag, so "%05d" leaves 5 for the width. In "%10d" the 1 ends the loop and
    // the zero belongs to the width.
    for (;; p++) {
        if (*p == '-') s->left = true;
        else if (*p == '+') s->plus = true;
        else if (*p == ' ') s->space = true;
        else if (*p == '#') s->alt = true;
        else if (*p == '0') s->zero = true;
        else break;
    }
    if (*p == '*') {
        s->width = va_arg(*args, int);
        if (s->width < 0) {
            s->left = true;
            // INT32_MIN has no positive counterpart, so the width is dropped instead of negated.
            s->width = s->width == INT32_MIN ? 0 : -s->width;
        }
        p++;
    } else {
        s->width = read_number(&p);
    }
    if (*p == '.') {
        p++;
        if (*p == '*') {
            s->precision = va_arg(*args, int);
            // A negative argument counts as no precision at all, which differs from 0.
            if (s->precision < 0) s->precision = -1;
            p++;
        } else {
            // A point without digits yields 0 here, so "%.f" means precision 0 and not the
            // default.
            s->precision = read_number(&p);
        }
    }
    switch (*p) {
    case 'h':
        p++;
        s->length = LEN_H;
        if (*p == 'h') {
            p++;
            s->length = LEN_HH;
        }
        break;
    case 'l':
        p++;
        s->length = LEN_L;
        if (*p == 'l') {
            p++;
            s->length = LEN_LL;
        }
        break;
    case 'j': p++; s->length = LEN_J; break;
    case 'z': p++; s->length = LEN_Z; break;
    case 't': p++; s->length = LEN_T; break;
    case 'L': p++; s->length = LEN_BIG_L; break;
    default: break;
    }
    s->conversion = *p;
    return p;
}

// Pads a field of `len` body bytes that follows `prefix` (sign, 0x).
void put_field(Out *o, const Spec *s, const char *prefix, int prefix_len, int zeros,
               const char *body, int len, bool zero_pad)
{
    // zeros are digits the precision demands, pad is what the width adds. Zero padding goes after
    // the prefix, so -42 under "%06d" has total 3 and pad 3 and gives -00042. With '-' the padding
    // is spaces on the right, whatever zero_pad says.
    int total = prefix_len + zeros + len;
    int pad = s->width > total ? s->width - total : 0;
    if (!s->left && !zero_pad) put_run(o, ' ', pad);
    put_text(o, prefix, prefix_len);
    if (!s->left && zero_pad) put_run(o, '0', pad);
    put_run(o, '0', zeros);
    put_text(o, body, len);
    if (s->left) put_run(o, ' ', pad);
}

// Types narrower than int arrive promoted to int, so they are fetched as int and then cut: 300
// under "%hhd" prints 44.
int64_t signed_argument(const Spec *s, va_list *args)
{
    switch (s->length) {
    case LEN_HH: return (signed char)va_arg(*args, int);
    case LEN_H: return (short)va_arg(*args, int);
    case LEN_L: return va_arg(*args, long);
    case LEN_LL: return va_arg(*args, long long);
    case LEN_J: return va_arg(*args, intmax_t);
    case LEN_Z: return (int64_t)va_arg(*args, size_t);
    case LEN_T: return va_arg(*args, ptrdiff_t);
    default: return va_arg(*args, int);
    }
}

uint64_t unsigned_argument(const Spec *s, va_list *args)
{
    switch (s->length) {
    case LEN_HH: return (unsigned char)va_arg(*args, unsigned);
    case LEN_H: return (unsigned short)va_arg(*args, unsigned);
    case LEN_L: return va_arg(*args, unsigned long);
    case LEN_LL: return va_arg(*args, unsigned long long);
    case LEN_J: return va_arg(*args, uintmax_t);
    case LEN_Z: return va_arg(*args, size_t);
    case LEN_T: return (uint64_t)va_arg(*args, ptrdiff_t);
    default: return va_arg(*args, unsigned);
    }
}

// Takes sign and magnitude apart, so one digit loop serves signed and unsigned values in every
// base.
void put_integer(Out *o, const Spec *s, uint64_t magnitude, bool negative)
{
    char c = s->conversion;
    unsigned base = c == 'o' ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
    const char *digit_set = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest case is 64 bits in octal, 22 digits. They come out last digit first and are
    // reversed into body.
    char digits[24];
    int len = 0;
    for (uint64_t v = magnitude; v != 0; v /= base) digits[len++] = digit_set[v % base];
    char body[24];
    for (int i = 0; i < len; i++) body[i] = digits[len - 1 - i];

    char prefix[2];
    int prefix_len = 0;
    if (c == 'd' || c == 'i') {
        if (negative) prefix[prefix_len++] = '-';
        else if (s->plus) prefix[prefix_len++] = '+';
        else if (s->space) prefix[prefix_len++] = ' ';
    }
    // '#' gives a zero value no prefix, while 'p' carries 0x with or without the flag.
    if ((s->alt && (c == 'x' || c == 'X') && magnitude != 0) || c == 'p') {
        prefix[prefix_len++] = '0';
        prefix[prefix_len++] = c == 'X' ? 'X' : 'x';
    }
    // A zero value has no digits in body. The default precision of 1 turns it into "0", and an
    // explicit precision of 0 prints nothing.
    int precision = s->precision < 0 ? 1 : s->precision;
    int zeros = precision > len ? precision - len : 0;
    // The alternative form of octal makes the first digit a zero.
    if (c == 'o' && s->alt && zeros == 0 && (len == 0 || body[0] != '0')) zeros = 1;
    // A given precision switches the '0' flag off, so the width is then filled with spaces.
    put_field(o, s, prefix, prefix_len, zeros, body, len, s->zero && s->precision < 0);
}

void put_string(Out *o, const Spec *s, const char *text)
{
    // A null text prints as "(null)" only where the precision leaves room for all six bytes, never
    // as a fragment.
    if (text == nullptr) text = (s->precision < 0 || s->precision >= 6) ? "(null)" : "";
    int len = 0;
    while (text[len] != '\0' && (s->precision < 0 || len < s->precision)) len++;
    put_field(o, s, "", 0, 0, text, len, false);
}

// Decimal digits with their point, rounded as the conversions need them.
struct Decimal {
    char digits[PC_EXACT_DIGITS + 2];
    int count;
    // Counts digits before the decimal point and may be negative: 12.5 is "125" with point 2,
    // 0.0625 is "625" with point -1.
    int point;
};

// Positions outside the stored digits read as '0'. This supplies the zeros after the last digit as
// well as those between the decimal point and the first one, where i is negative.
char digit_at(const Decimal *d, int i)
{
    return i >= 0 && i < d->count ? d->digits[i] : '0';
}

// Keeps `keep` digits (counted from the first), rounding half to even.
void round_to(Decimal *d, int keep)
{
    if (keep >= d->count) return;
    // The value is then below a tenth of the last printed place and cannot round up: 0.001 under
    // "%.1f" has point -2, so keep is -1.
    if (keep < 0) {
        d->count = 0;
        return;
    }
    char next = d->digits[keep];
    bool more = keep + 1 < d->count;  // trailing zeros are never kept
    // With keep 0 the digit before is an implied zero, which is even. So "%.0f" turns 0.5 into 0,
    // 1.5 into 2 and 2.5 into 2.
    bool odd = keep > 0 && ((d->digits[keep - 1] - '0') & 1) != 0;
    bool up = next > '5' || (next == '5' && (more || odd));
    d->count = keep;
    if (!up) {
        while (d->count > 0 && d->digits[d->count - 1] == '0') d->count--;
        return;
    }
    int i = keep - 1;
    while (i >= 0 && d->digits[i] == '9') i--;
    // Nothing but nines was kept, or no digit at all. The value becomes a single 1 one place
    // higher: 9.5 kept to one digit goes from "95" with point 1 to "1" with point 2.
    if (i < 0) {
        d->digits[0] = '1';
        d->count = 1;
        d->point++;
        return;
    }
    d->digits[i]++;
    // The nines passed over became zeros and are dropped, as digit_at supplies them again: 199.5
    // kept to three digits is stored as "2" with point still 3, and prints as 200.
    d->count = i + 1;
}

// The body of a fixed-point conversion: integer digits, point, fraction.
int fixed_body(const Decimal *d, int precision, bool alt, char *out)
{
    int len = 0;
    // A value below one has no integer digits of its own but still needs a zero before the point.
    if (d->point <= 0) {
        out[len++] = '0';
    } else {
        for (int i = 0; i < d->point; i++) out[len++] = digit_at(d, i);
    }
    if (precision > 0 || alt) out[len++] = '.';
    // Starts at d->point, so for 0.0625 the first index is -1 and the fraction reads 0625.
    for (int i = 0; i < precision; i++) out[len++] = digit_at(d, d->point + i);
    return len;
}

int exponent_body(const Decimal *d, int precision, bool alt, bool upper, char *out)
{
    int len = 0;
    out[len++] = digit_at(d, 0);
    if (precision > 0 || alt) out[len++] = '.';
    for (int i = 1; i <= precision; i++) out[len++] = digit_at(d, i);
    // The first digit stands before the point here, hence one less than point. Zero has no digits,
    // and without the special case it would print as e-01.
    int exponent = d->count == 0 ? 0 : d->point - 1;
    out[len++] = upper ? 'E' : 'e';
    out[len++] = exponent < 0 ? '-' : '+';
    if (exponent < 0) exponent = -exponent;
    char tmp[6];
    int t = 0;
    do {
        tmp[t++] = (char)('0' + exponent % 10);
        exponent /= 10;
    } while (exponent != 0);
    // The exponent has at least two digits, as in e+05, and three where it needs them.
    if (t < 2) tmp[t++] = '0';
    while (t > 0) out[len++] = tmp[--t];
    return len;
}

// %g: the shorter of the two forms by the standard's rule, without the
// trailing zeros unless '#' keeps them.
int general_body(Decimal *d, int precision, bool alt, bool upper, char *out)
{
    int p = precision == 0 ? 1 : precision;
    // Rounding comes before the exponent is read, as it can raise it: 999999.5 at six digits
    // becomes 1000000, exponent 6, and so prints as 1e+06.
    round_to(d, p);
    int exponent = d->count == 0 ? 0 : d->point - 1;
    int len;
    // p counts significant digits, so the fixed form gets p - 1 - exponent places: 0.0001 with p 6
    // gets 9, giving 0.000100000 before the zeros are cut.
    bool fixed = p > exponent && exponent >= -4;
    if (fixed)
        len = fixed_body(d, p - 1 - exponent, alt, out);
    else
        len = exponent_body(d, p - 1, alt, upper, out);
    if (alt) return len;
    int mantissa_end = len;
    // Trailing zeros are looked for before the 'e' only, or those of an exponent such as e+10
    // would be cut too.
    if (!fixed) {
        while (out[mantissa_end - 1] != 'e' && out[mantissa_end - 1] != 'E') mantissa_end--;
        mantissa_end--;
    }
    int dot = -1;
    for (int i = 0; i < mantissa_end; i++)
        if (out[i] == '.') dot = i;
    // Without a point the zeros belong to the integer part, as in 100000, and must stay.
    if (dot < 0) return len;
    int cut = mantissa_end;
    while (cut > dot + 1 && out[cut - 1] == '0') cut--;
    // No fraction digit is left, so the point goes as well.
    if (cut == dot + 1) cut = dot;
    // Closes the gap by moving the exponent down: 1.50000e+10 becomes 1.5e+10. In the fixed form
    // there is nothing to move.
    for (int i = mantissa_end; i < len; i++) out[cut + i - mantissa_end] = out[i];
    return len - (mantissa_end - cut);
}

void put_float(Out *o, const Spec *s, double value)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    // Taken from the sign bit and not by comparison, because -0.0 compares equal to zero yet
    // prints with its minus.
    bool negative = (bits >> 63) != 0;
    bool upper = s->conversion == 'E' || s->conversion == 'F' || s->conversion == 'G';
    char prefix[1];
    int prefix_len = 0;
    if (negative) prefix[prefix_len++] = '-';
    else if (s->plus) prefix[prefix_len++] = '+';
    else if (s->space) prefix[prefix_len++] = ' ';

    if (((bits >> 52) & 0x7FF) == 0x7FF) {
        bool nan = (bits & ((UINT64_C(1) << 52) - 1)) != 0;
        const char *word = nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // Infinities and NaNs are padded with spaces even under the '0' flag.
        put_field(o, s, prefix, prefix_len, 0, word, 3, false);
        return;
    }
    static Decimal d;  // large: kept off the small DOS stack
    // pc_exact_digits expects a non-negative value; the sign is already in prefix.
    d.count = pc_exact_digits(negative ? -value : value, d.digits, &d.point);
    int precision = s->precision < 0 ? 6 : s->precision;
    // Longer than any exact expansion needs: the rest would be zeros.
    if (precision > PC_EXACT_DIGITS) precision = PC_EXACT_DIGITS;
    // Room for the widest fixed form, 309 integer digits, a point and PC_EXACT_DIGITS places.
    // Being static, like d, it is overwritten by the next conversion.
    static char body[2 * PC_EXACT_DIGITS + 16];
    int len;
    switch (s->conversion) {
    case 'f':
    case 'F':
        // round_to counts from the first digit, so the integer digits are added to the places:
        // 12.34 under "%.1f" keeps 2 + 1.
        round_to(&d, d.point + precision);
        len = fixed_body(&d, precision, s->alt, body);
        break;
    case 'e':
    case 'E':
        // One digit before the point and precision digits after it.
        round_to(&d, precision + 1);
        len = exponent_body(&d, precision, s->alt, upper, body);
        break;
    default:
        len = general_body(&d, precision, s->alt, upper, body);
        break;
    }
    put_field(o, s, prefix, prefix_len, 0, body, len, s->zero);
}

void store_count(const Spec *s, va_list *args, size_t count)
{
    switch (s->length) {
    case LEN_HH: *va_arg(*args, signed char *) = (signed char)count; break;
    case LEN_H: *va_arg(*args, short *) = (short)count; break;
    case LEN_L: *va_arg(*args, long *) = (long)count; break;
    case LEN_LL: *va_arg(*args, long long *) = (long long)count; break;
    case LEN_Z: *va_arg(*args, size_t *) = count; break;
    default: *va_arg(*args, int *) = (int)count; break;
    }
}

// One conversion; false when the letter is none the engine knows.
bool convert(Out *o, const Spec *s, va_list *args)
{
    switch (s->conversion) {
    case 'd':
    case 'i': {
        int64_t v = signed_argument(s, args);
        // Negating as unsigned is defined for the lowest int64_t too, whose magnitude 2^63 does
        // not fit the signed type.
        put_integer(o, s, v < 0 ? 0 - (uint64_t)v : (uint64_t)v, v < 0);
        return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        put_integer(o, s, unsigned_argument(s, args), false);
        return true;
    case 'c': {
        char c = (char)va_arg(*args, int);
        // The length is given as 1, so a zero byte is written and counted like any other.
        put_field(o, s, "", 0, 0, &c, 1, false);
        return true;
    }
    case 's':
        put_string(o, s, va_arg(*args, const char *));
        return true;
    case 'p': {
        const void *p = va_arg(*args, const void *);
        if (p == nullptr) {
            Spec plain = *s;
            // The precision is removed so that it cannot cut "(nil)" short.
            plain.precision = -1;
            put_string(o, &plain, "(nil)");
        } else {
            put_integer(o, s, (uint64_t)(uintptr_t)p, false);
        }
        return true;
    }
    case 'n':
        // Counts the text so far in full, including what did not fit the buffer.
        store_count(s, args, o->length);
        return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
        if (s->length == LEN_BIG_L)
            put_float(o, s, (double)va_arg(*args, long double));
        else
            put_float(o, s, va_arg(*args, double));
        return true;
    case '%':
        put(o, '%');
        return true;
    default:
        return false;
    }
}

}  // namespace

int pc_vformat(char *buffer, size_t size, const char *format, va_list args)
{
    Out o{buffer, size, 0};
    va_list ap;
    // A va_list parameter may have decayed to a pointer where the type is an array, and &args
    // would then not be a va_list *. The address of a local copy is right on either kind of
    // platform.
    va_copy(ap, args);
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            put(&o, *p++);
            continue;
        }
        const char *start = p;
        Spec s;
        p = read_spec(p + 1, &s, &ap);
        if (!convert(&o, &s, &ap)) {
            // An unknown conversion is printed as it stands.
            for (; start < p && *start != '\0'; start++) put(&o, *start);
            // A format that ends inside a conversion has nothing more to print, and the p++ below
            // would step past its NUL.
            if (*p == '\0') break;
            put(&o, *p);
        }
        p++;
    }
    va_end(ap);
    // The NUL follows the text, or takes the last byte when the text was cut. With size 0 the
    // buffer is not touched.
    if (size > 0) buffer[o.length < size ? o.length : size - 1] = '\0';
    return (int)o.length;
}
