#include "console/conout.h"

#include <gates.h>
#include <stdio.h>
#include <string.h>

enum { WORK_AREA = 256, LINE_AREA = 512, STDOUT_HANDLE = 1 };

void con_putc(int c)
{
    CpuRegs regs;
    if ((c & 0xFF) == '\n') con_putc('\r');
    memset(&regs, 0, sizeof regs);
    regs.ax = 0x0200;
    regs.dx = (uint16_t)(c & 0xFF);
    cpu_int(0x21, &regs);
}

// What one formatted print produces, handed to DOS in one write to the
// standard output handle (40h) rather than one call per character: the
// same bytes in the same order, a line of a listing in one call.
struct Pending {
    char bytes[LINE_AREA];
    int count;
};

static void pending_write(Pending *p)
{
    if (p->count == 0) return;
    CpuRegs regs;
    memset(&regs, 0, sizeof regs);
    uint16_t seg, off;
    cpu_far(p->bytes, &seg, &off);
    regs.ax = 0x4000;
    regs.bx = STDOUT_HANDLE;
    regs.cx = (uint16_t)p->count;
    regs.ds = seg;
    regs.dx = off;
    cpu_int(0x21, &regs);
    p->count = 0;
}

// A line end goes out as CR LF, as con_putc sends it.
static void pending_put(Pending *p, unsigned char c)
{
    if (p->count + 2 > LINE_AREA) pending_write(p);
    if (c == '\n') p->bytes[p->count++] = '\r';
    p->bytes[p->count++] = (char)c;
}

static int is_conversion(char c)
{
    return c != '\0' && strchr("cdefgosux", c) != NULL;
}

// The conversions a listing line is made of (%s, %-30s, %7lu, %lld, %d),
// formatted here rather than by snprintf, which parses the format again for each:
// the same bytes, cut where snprintf would cut them. -1 for every other
// specification (a zero flag, a precision, other letters), argument untaken.
static int format_plain(const char *spec, const char *letter, int longs, va_list *args,
                        char *out)
{
    const char *p = spec + 1;
    int left = 0;
    if (*p == '-') {
        left = 1;
        p++;
    }
    if (*p == '0' || (*letter != 's' && *letter != 'd' && *letter != 'u')) return -1;
    int width = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        width = width * 10 + (*p - '0');
        if (width > WORK_AREA) return -1;
    }
    if (*p == '.') return -1;

    char digits[24];
    const char *text;
    int len;
    if (*letter == 's') {
        text = va_arg(*args, const char *);
        if (text == NULL) text = "(null)";
        len = (int)strlen(text);
    } else {
        unsigned long long magnitude;
        int negative = 0;
        if (*letter == 'd') {
            long long v = longs == 2   ? va_arg(*args, long long)
                          : longs == 1 ? (long long)va_arg(*args, long)
                                       : (long long)va_arg(*args, int);
            negative = v < 0;
            magnitude = negative ? 0ULL - (unsigned long long)v : (unsigned long long)v;
        } else {
            magnitude = longs == 2   ? va_arg(*args, unsigned long long)
                        : longs == 1 ? (unsigned long long)va_arg(*args, unsigned long)
                                     : (unsigned long long)va_arg(*args, unsigned);
        }
        char *d = digits + sizeof digits;
        do {
            *--d = (char)('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) *--d = '-';
        text = d;
        len = (int)(digits + sizeof digits - d);
    }
    int pad = width > len ? width - len : 0;
    int n = 0;
    if (!left) {
        for (; n < pad && n < WORK_AREA - 1; n++) out[n] = ' ';
    }
    for (int i = 0; i < len && n < WORK_AREA - 1; i++) out[n++] = text[i];
    if (left) {
        for (int i = 0; i < pad && n < WORK_AREA - 1; i++) out[n++] = ' ';
    }
    out[n] = '\0';
    return n;
}

// Formats one conversion whose specification runs from spec (the '%') to
// letter, and returns the number of bytes placed in out. longs is the count
// of 'l's: one for a long, two for a long long, which carries the byte
// counts that outgrow a 32-bit long.
static int format_one(const char *spec, const char *letter, int longs, va_list *args, char *out)
{
    char fmt[32];
    size_t len = (size_t)(letter - spec);
    if (len > sizeof fmt - 3) len = sizeof fmt - 3;
    memcpy(fmt, spec, len);
    // The 'l's are kept only where printf reads a long.
    if (longs > 0 && strchr("doux", *letter) == NULL) {
        len -= (size_t)longs;
    }
    fmt[len] = *letter;
    fmt[len + 1] = '\0';

    int n = format_plain(spec, letter, longs, args, out);
    if (n >= 0) return n;
    switch (*letter) {
    case 'c':
        n = snprintf(out, WORK_AREA, fmt, va_arg(*args, int));
        break;
    case 's':
        n = snprintf(out, WORK_AREA, fmt, va_arg(*args, const char *));
        break;
    case 'e':
    case 'f':
    case 'g':
        n = snprintf(out, WORK_AREA, fmt, va_arg(*args, double));
        break;
    case 'd':
        n = longs == 2   ? snprintf(out, WORK_AREA, fmt, va_arg(*args, long long))
            : longs == 1 ? snprintf(out, WORK_AREA, fmt, va_arg(*args, long))
                         : snprintf(out, WORK_AREA, fmt, va_arg(*args, int));
        break;
    default:  // o, u, x
        n = longs == 2   ? snprintf(out, WORK_AREA, fmt, va_arg(*args, unsigned long long))
            : longs == 1 ? snprintf(out, WORK_AREA, fmt, va_arg(*args, unsigned long))
                         : snprintf(out, WORK_AREA, fmt, va_arg(*args, unsigned));
        break;
    }
    if (n < 0) return 0;
    return n < WORK_AREA ? n : WORK_AREA - 1;
}

void con_vprintf(const char *format, va_list args)
{
    char work[WORK_AREA];
    Pending out;
    out.count = 0;
    va_list ap;
    va_copy(ap, args);
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            pending_put(&out, (unsigned char)*p++);
            continue;
        }
        if (p[1] == '%') {
            pending_put(&out, '%');
            p += 2;
            continue;
        }
        const char *q = p + 1;
        if (*q == '-') q++;
        while (*q >= '0' && *q <= '9') q++;
        if (*q == '.') {
            q++;
            while (*q >= '0' && *q <= '9') q++;
        }
        int longs = 0;
        while (*q == 'l' && longs < 2) {
            longs++;
            q++;
        }
        if (!is_conversion(*q)) {
            // Not a conversion: the '%' alone is dropped, and what
            // followed it prints as plain text.
            p++;
            continue;
        }
        int n = format_one(p, q, longs, &ap, work);
        for (int i = 0; i < n; i++) pending_put(&out, (unsigned char)work[i]);
        p = q + 1;
    }
    va_end(ap);
    pending_write(&out);
}

void con_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}

void con_fwd_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}
