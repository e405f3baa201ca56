// The DOS runtime's formatting and scanning against glibc: every byte the
// tools print on DOS goes through them. A table of the conversions, then a
// large generated set of formats and values from a fixed seed.
#include "format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The count and the text come back joined by a colon, so one string comparison checks both: "%d"
// of 42 gives "2:42". The text is read up to its NUL, so pc_vformat must terminate the buffer.
std::string ours(const char *format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    int n = pc_vformat(buf, sizeof buf, format, args);
    va_end(args);
    return std::to_string(n) + ":" + buf;
}

// The reference side has the same shape as ours(). Each side needs its own va_list, so SAME
// expands its arguments twice; an argument with a side effect would give the two sides different
// values.
std::string theirs(const char *format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return std::to_string(n) + ":" + buf;
}

// Both sides on the same arguments; the format is not a literal here.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#define SAME(...) EXPECT_EQ(ours(__VA_ARGS__), theirs(__VA_ARGS__)) << #__VA_ARGS__

TEST(PcFormat, Integers)
{
    // A precision switches the 0 flag off: "%08.3d" of 7 is five spaces and "007", not eight
    // digits.
    SAME("%d|%i|%5d|%-5d|%05d|%+d|% d|%.3d|%8.3d|%-8.3d|%08.3d", 42, -42, 42, 42, -42, 42, 42, 7,
         -7, 7, 7);
    // Zero with precision zero prints no digits at all, except that '#' with %o still forces one
    // "0". Padding zeros go after the prefix: "%#05x" of 1 is "0x001", while "%#5x" is "  0x1".
    SAME("%.0d|%.0x|%#.0o|%#o|%#x|%#X|%#5x|%#05x", 0, 0, 0, 8, 255, 255, 1, 1);
    SAME("%u|%o|%x|%X|%10u|%-10x|", 4294967295u, 8u, 48879u, 48879u, 1u, 2u);
    SAME("%d|%d|%ld|%ld", INT_MAX, INT_MIN, LONG_MAX, LONG_MIN);
    SAME("%lld|%lld|%llu|%llx|%lu", LLONG_MAX, LLONG_MIN, ULLONG_MAX, ULLONG_MAX, ULONG_MAX);
    // The arguments arrive as int and must be narrowed before printing: 300 as %hhd is 44, 70000
    // as %hd is 4464, and -1 as %hx is "ffff".
    SAME("%hhd|%hhu|%hd|%hu|%hx", 300, 300, 70000, 70000, -1);
    SAME("%zu|%zd|%jd|%td", (size_t)123, (ssize_t)-5, (intmax_t)-9, (ptrdiff_t)77);
    // A negative width from an argument means left-justify, so -6 with 3 gives "3" and five
    // spaces. A negative precision counts as none given, so -1 with 6 prints plain "6".
    SAME("%*d|%-*d|%*d|%.*d|%.*d", 6, 1, 6, 2, -6, 3, 4, 5, -1, 6);
    SAME("%+05d|%- 5d|%+.0d|% .0d", 3, 3, 0, 0);
    SAME("%7ld|%9ld|%9lld|%7lu|%02d|%3d|%2d", 5L, 123456789L, 4000000000000LL, 4294967295UL, 7,
         42, 9);
}

TEST(PcFormat, CharactersAndStrings)
{
    SAME("%c|%3c|%-3c|%c", 'a', 'b', 'c', 0xB0);
    SAME("%s|%10s|%-10s|%.2s|%10.2s|%-10.2s|%.0s|%.*s", "abc", "abc", "abc", "abc", "abc", "abc",
         "abc", 2, "xyz");
    SAME("%-12s|%-30s|%s", "QTODAY.DAT", "C:\\DOS\\COMMAND.COM", "\xB0\xDB");
    SAME("%%|%5%|100%%");
    SAME("%p|%p|%10p", (void *)0x1234, (void *)nullptr, (void *)0xab);
    SAME("%s%s", "", "");
}

TEST(PcFormat, UnknownConversionsPrintAsTheyStand)
{
    // The lone % tests a format that ends inside a conversion. SAME compares the returned count as
    // well as the text, so both must agree with glibc here.
    SAME("%y|%5y|%-3.2k|%");
}

// A buffer too small keeps what fits and its NUL; the result is still the
// length of the whole text.
std::string cut(bool host, size_t size, const char *format, ...)
{
    // All 16 bytes are returned, not just the text, so a byte written past size shows up as a
    // missing '#'. With size 0 the buffer must stay all '#'. No size above 16 may be passed.
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    va_list args;
    va_start(args, format);
    int n = host ? vsnprintf(buf, size, format, args) : pc_vformat(buf, size, format, args);
    va_end(args);
    return std::to_string(n) + ":" + std::string(buf, sizeof buf);
}

TEST(PcFormat, LengthLeftInBufferAndCount)
{
    // "12345-678" has nine characters: size 1 leaves only the NUL, 5 keeps "1234" and 6 keeps
    // "12345", with 9 returned each time. "0.667" needs exactly 6 bytes with its NUL, so 5 and 6
    // fall on either side of that limit.
    for (size_t size : {0, 1, 5, 6, 16}) {
        EXPECT_EQ(cut(false, size, "%d-%d", 12345, 678), cut(true, size, "%d-%d", 12345, 678))
            << size;
        EXPECT_EQ(cut(false, size, "%.3f", 2.0 / 3), cut(true, size, "%.3f", 2.0 / 3)) << size;
    }
    // The two counts start out different, so if neither side stored anything the comparison would
    // fail instead of passing on equal leftovers. Both should become 3, the characters before %n.
    int count_ours = -1, count_theirs = -2;
    ours("abc%nxyz", &count_ours);
    theirs("abc%nxyz", &count_theirs);
    EXPECT_EQ(count_ours, count_theirs);
}

TEST(PcFormat, FloatingPointTable)
{
    // Some values are exact ties, which go to the even digit: 2.5 as "%.0f" is "2". Others only
    // look like ties: 9.95 is stored slightly below its decimal text, so "%.1f" gives "9.9". 1e22
    // is exact in a double and 1e23 is not.
    const double values[] = {0.0,        -0.0,      1.0,       -1.0,        0.5,     1.5,
                             2.5,        0.125,     0.375,     1e-5,        123.456, 1065.3,
                             262.144,    0.05,      0.15,      0.25,        0.35,    9.95,
                             99.5,       999999.5,  1e15,      1e16,        1e17,    1e21,
                             1e22,       1e23,      1e100,     1e300,       DBL_MAX, DBL_MIN,
                             4.9e-324,   2.2e-308,  1.0 / 3,   2.0 / 3,     M_PI,    -M_E,
                             0.0001,     0.00001,   123456.0,  1234567.0,   9.9999995e-5,
                             HUGE_VAL,   -HUGE_VAL, NAN,       -NAN};
    const char *formats[] = {"%f",     "%.0f",  "%.1f",  "%-3.1f", "%3.0f",  "%.2f",  "%.17f",
                             "%10.3f", "%-10.3f", "%010.3f", "%+f",  "% f",   "%#.0f", "%e",
                             "%.0e",   "%.3e",  "%E",    "%#.0e",  "%12.4e", "%g",    "%.0g",
                             "%.1g",   "%.3g",  "%.10g", "%#g",    "%#.3g",  "%G",    "%10g",
                             "%-10g",  "%010g", "%+g",   "%.17g",  "%F",     "%.60f", "%.40e"};
    for (double v : values)
        for (const char *f : formats) {
            if (v == 999999.5 && std::strcmp(f, "%#g") == 0) continue;  // below
            EXPECT_EQ(ours(f, v), theirs(f, v)) << f << " of " << v;
        }
    // Where rounding carries into a new power of ten, glibc 2.36 drops the
    // zeros that '#' must keep ("1.e+06"); the standard's text is six
    // significant digits.
    EXPECT_EQ(ours("%#g", 999999.5), "11:1.00000e+06");
    // Here six digits round down to "999999." with no carry into a new power of ten, so glibc can
    // serve as the reference again.
    EXPECT_EQ(ours("%#g", 999999.4), theirs("%#g", 999999.4));
}

TEST(PcFormat, ExactDigits)
{
    char digits[PC_EXACT_DIGITS];
    int point;
    // The digits carry no NUL, so the strings are built from the returned length. The value is
    // 0.DIGITS times ten to the power point: 0.1 has point 0, and 1024 is 0.1024 times 10^4, so
    // point 4.
    int n = pc_exact_digits(0.1, digits, &point);
    EXPECT_EQ(std::string(digits, n), "1000000000000000055511151231257827021181583404541015625");
    EXPECT_EQ(point, 0);
    n = pc_exact_digits(1024.0, digits, &point);
    EXPECT_EQ(std::string(digits, n), "1024");
    EXPECT_EQ(point, 4);
    // Zero has no significant digits, so the result is an empty run, and point is not checked.
    EXPECT_EQ(pc_exact_digits(0.0, digits, &point), 0);
    // The smallest subnormal has the longest expansion of all.
    n = pc_exact_digits(4.9e-324, digits, &point);
    // The value is 2^-1074, which is 5^1074 / 10^1074. 5^1074 has 751 digits, and 1074 decimal
    // places less 751 digits leave 323 zeros after the decimal point, hence the -323 below.
    EXPECT_EQ(n, 751);
    EXPECT_EQ(point, -323);
}

// A format of random flags, width, precision and conversion.
std::string random_format(std::mt19937_64 &rng, const char *conversion, bool with_precision)
{
    std::string f = "%";
    const char *flags = "-+ #0";
    for (int i = 0; i < 5; i++)
        if (rng() % 5 == 0) f += flags[i];
    // A width of 0 is written as the character '0', which the formatter reads as another flag:
    // "%-" followed by it becomes "%-0d".
    if (rng() % 2) f += std::to_string(rng() % 25);
    if (with_precision && rng() % 3 != 0) {
        f += ".";
        // A dot left without a number means precision zero. Most precisions stay below 18; about
        // one in eight is drawn from below 60, past the 17 digits that identify a double.
        if (rng() % 4 != 0) f += std::to_string(rng() % (rng() % 8 == 0 ? 60 : 18));
    }
    f += conversion;
    return f;
}

double random_double(std::mt19937_64 &rng)
{
    switch (rng() % 6) {
    case 0: {  // any bit pattern, the whole range of exponents
        // The bits are copied rather than computed, so infinities, NaNs and subnormals can turn up
        // too.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case 1:  // a short decimal, whose rounding is often a tie or near one
        // The subtraction wraps in unsigned arithmetic and the cast to int64_t brings the sign
        // back: a draw of 0 becomes -1000000. 125 over 10^3 gives 0.125, a tie at two places.
        return (double)(int64_t)(rng() % 2000001 - 1000000) / std::pow(10.0, (double)(rng() % 8));
    case 2:  // halves, quarters, eighths: exact ties
        return (double)(int64_t)(rng() % 100000) / (double)(1 << (rng() % 6));
    case 3:  // byte counts in millions, as the space tool shows them
        // The trip through float rounds the quotient to 24 significant bits, and the formatter
        // must then print that rounded value exactly.
        return (double)(float)((double)(rng() % (UINT64_C(1) << 44)) / 1000000.0);
    case 4:
        // The shift leaves 53 bits, which a double holds exactly, and ldexp only moves the
        // exponent, by -100 to 99, so nothing is rounded here.
        return std::ldexp((double)(rng() >> 11), (int)(rng() % 200) - 100);
    default:
        return (double)(int64_t)rng() / 1e9;
    }
}

TEST(PcFormat, GeneratedFloatingPoint)
{
    std::mt19937_64 rng(11);
    const char *conversions[] = {"f", "e", "g", "E", "G", "F"};
    int failures = 0;
    for (int i = 0; i < 150000 && failures < 20; i++) {
        std::string f = random_format(rng, conversions[rng() % 6], true);
        double v = random_double(rng);
        std::string a = ours(f.c_str(), v), b = theirs(f.c_str(), v);
        if (a != b) {
            failures++;
            // Hexadecimal floating point shows the value without rounding, so a failing case can
            // be entered again bit for bit.
            ADD_FAILURE() << f << " of " << std::hexfloat << v << ": " << a << " vs " << b;
        }
    }
}

TEST(PcFormat, GeneratedIntegersAndStrings)
{
    std::mt19937_64 rng(12);
    const char *conversions[] = {"d", "i", "u", "o", "x", "X", "ld", "lu", "lld", "llx",
                                 "hd", "hu", "hhd", "hhx", "lo", "c", "s"};
    const char *texts[] = {"", "a", "QFLAG.COM", "C:\\WORK\\REPORT.TXT", "\xB0\xB0\xDB"};
    int failures = 0;
    for (int i = 0; i < 150000 && failures < 20; i++) {
        // One conversion serves both halves of the format, because the two values are passed with
        // the same type further down.
        const char *c = conversions[rng() % (sizeof conversions / sizeof *conversions)];
        std::string f = random_format(rng, c, true) + "|" + random_format(rng, c, false);
        // The random shift spreads the values over all bit lengths; without it nearly all would be
        // close to 64 bits long.
        uint64_t x = rng() >> (rng() % 64), y = rng() >> (rng() % 64);
        if (rng() % 2) x = 0 - x;
        std::string a, b;
        // The argument type must match what the conversion fetches. Types shorter than int are
        // passed as int, so the h forms join the one-letter ones; a second 'l' means long long,
        // and what remains is long.
        if (c[0] == 's') {
            const char *s = texts[x % 5], *t = texts[y % 5];
            a = ours(f.c_str(), s, t);
            b = theirs(f.c_str(), s, t);
        } else if (c[0] == 'c' || (c[0] == 'h') || c[1] == '\0') {
            // A %c of value 0 puts a NUL in the text, and the comparison stops there; the count
            // still covers the rest.
            a = ours(f.c_str(), (int)x, (int)y);
            b = theirs(f.c_str(), (int)x, (int)y);
        } else if (c[1] == 'l') {
            a = ours(f.c_str(), (long long)x, (long long)y);
            b = theirs(f.c_str(), (long long)x, (long long)y);
        } else {
            a = ours(f.c_str(), (long)x, (long)y);
            b = theirs(f.c_str(), (long)x, (long)y);
        }
        if (a != b) {
            failures++;
            ADD_FAILURE() << f << " of " << x << ", " << y << ": " << a << " vs " << b;
        }
    }
}

// Scanning: the count and every stored field, through both.
struct Scanned {
    int count;
    long long a, b;
    int n;
    char s[64];
    bool operator==(const Scanned &o) const
    {
        return count == o.count && a == o.a && b == o.b && n == o.n && std::strcmp(s, o.s) == 0;
    }
};

std::ostream &operator<<(std::ostream &out, const Scanned &r)
{
    return out << r.count << " [" << r.a << "] [" << r.b << "] n=" << r.n << " s=\"" << r.s
               << "\"";
}

int scan_ours(const char *text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = pc_vscan(text, format, args);
    va_end(args);
    return n;
}

// Each side gets fresh fields, all primed alike, so a field left alone
// compares equal and one stored compares by value. Every field has room for
// a long long, so a %n that takes a field's place never writes past it; the
// field is read back as the type its kind stores.
template <class T>
long long field_as(const unsigned char *store)
{
    T v;
    std::memcpy(&v, store, sizeof v);
    return (long long)v;
}

long long read_field(char kind, const unsigned char *store)
{
    switch (kind) {
    case 'i': return field_as<int>(store);
    case 'l': return field_as<long>(store);
    case 'L': return field_as<long long>(store);
    case 'h': return field_as<short>(store);
    case 'c': return field_as<char>(store);
    default: return field_as<int>(store);
    }
}

template <class Scan>
Scanned scan_with(Scan scan, const char *text, const char *format, char kind)
{
    Scanned r{};
    alignas(8) unsigned char a[8], b[8];
    // An int left alone reads back as 0x5A5A5A5A, or 1515870810, so it cannot be mistaken for a
    // stored zero.
    std::memset(a, 0x5A, sizeof a);
    std::memset(b, 0x5A, sizeof b);
    r.n = -7;
    // %2c stores no NUL, so this text supplies one: "abc" scanned with "%2c" leaves "abtouched".
    std::strcpy(r.s, "untouched");
    if (kind == 's') {
        r.count = scan(text, format, r.s, b, &r.n);
        r.a = 0;
    } else {
        // Pointers are used up in order. With one conversion, as in "%hd%n" on "70000", the %n
        // stores 5 in b and r.n keeps its -7.
        r.count = scan(text, format, a, b, &r.n);
        r.a = read_field(kind, a);
    }
    r.b = read_field(kind == 's' ? 'i' : kind, b);
    return r;
}

#define SCAN_SAME(text, format, kind)                                                      \
    EXPECT_EQ(scan_with(scan_ours, text, format, kind), scan_with(sscanf, text, format, kind)) \
        << "\"" << text << "\" with \"" << format << "\""

TEST(PcScan, Table)
{
    struct Row {
        const char *text, *format;
        char kind;
    } rows[] = {
        {"123", "%d%d%n", 'i'},           {"  -45 67", "%d %d%n", 'i'},
        {"+8x", "%d%n", 'i'},             {"", "%d", 'i'},
        {"   ", "%d", 'i'},               {"abc", "%d", 'i'},
        {"-", "%d%n", 'i'},               {"12abc", "%d%n", 'i'},
        {"12 34", "%1d%d%n", 'i'},        {"12345", "%3d%2d%n", 'i'},
        {"0x1f 017", "%i %i%n", 'i'},     {"0x", "%x%n", 'i'},
        {"0xg", "%x%n", 'i'},             {"ff FF", "%x %X%n", 'i'},
        {"777", "%o%n", 'i'},             {"-1", "%u%n", 'i'},
        {"4294967296", "%u%n", 'i'},      {"99999999999999999999", "%d%n", 'i'},
        {"99999999999999999999", "%ld%n", 'l'},
        {"-99999999999999999999", "%ld%n", 'l'},
        {"99999999999999999999", "%lld%n", 'L'},
        {"2147483648", "%lld%n", 'L'},    {"-9223372036854775808", "%lld%n", 'L'},
        {"70000", "%hd%n", 'h'},          {"300 -300", "%hhd %hhd%n", 'c'},
        {"10000", "%lld", 'L'},           {"  10000  ", "%lld%n", 'L'},
        {")10000", "%lld", 'L'},          {"1,2", "%d,%d%n", 'i'},
        {"1;2", "%d,%d%n", 'i'},          {"12", "%d,%d%n", 'i'},
        {"%5", "%%%d%n", 'i'},            {"  %5", " %%%d%n", 'i'},
        {"7", "%*d%d", 'i'},              {"7 8", "%*d%d%n", 'i'},
        {"hello world", "%s%d%n", 's'},   {"hello", "%3s%n", 's'},
        {"  x9", "%[a-z]%d%n", 's'},      {"ab]c1", "%[]ab]%n", 's'},
        {"abc123", "%[^0-9]%d%n", 's'},   {"123", "%[a-z]%n", 's'},
        {"a b", "%c%c%n", 'c'},           {"abc", "%2c", 's'},
        {"1 2", "%d%n%d", 'i'},
    };
    // An empty text gives EOF while "-" gives a count of 0. "12345" with "%3d%2d%n" stores 123, 45
    // and 5.
    for (const Row &r : rows) SCAN_SAME(r.text, r.format, r.kind);
}

TEST(PcScan, Generated)
{
    std::mt19937_64 rng(13);
    const char *conversions[] = {"d", "i", "u", "x", "o"};
    const char *lengths[] = {"", "l", "ll", "h"};
    // This runs parallel to lengths: index l picks both the modifier and the type that the fields
    // are read back as. Both conversions share one length because scan_with takes a single kind.
    const char kinds[] = {'i', 'l', 'L', 'h'};
    const char *pieces[] = {"0", "1", "9", "12", "-", "+", " ", "  ", "x", "0x", "a", "F",
                            "99999999999", "2147483647", "2147483648", "4294967295", "\t", ","};
    int failures = 0;
    for (int i = 0; i < 60000 && failures < 20; i++) {
        int l = (int)(rng() % 4);
        std::string format;
        for (int k = 0; k < 2; k++) {
            if (rng() % 3 == 0) format += " ";
            format += "%";
            if (rng() % 3 == 0) format += std::to_string(1 + rng() % 6);
            format += lengths[l];
            format += conversions[rng() % 5];
            if (rng() % 4 == 0) format += ",";
        }
        format += "%n";
        std::string text;
        // Up to five pieces are joined, so "0x" and "F" can meet to form a prefixed number, or
        // signs can pile up. The 18 must match the size of pieces.
        for (int k = (int)(rng() % 6); k > 0; k--) text += pieces[rng() % 18];
        Scanned a = scan_with(scan_ours, text.c_str(), format.c_str(), kinds[l]);
        Scanned b = scan_with(sscanf, text.c_str(), format.c_str(), kinds[l]);
        if (!(a == b)) {
            failures++;
            ADD_FAILURE() << "\"" << text << "\" with \"" << format << "\": " << a << " vs " << b;
        }
    }
}

}  // namespace
