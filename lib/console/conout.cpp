#include "console/conout.h"

#include "console/fmt.h"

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

// Bytes go into the buffer while it has more than one byte left, so that a
// line end's CR LF is never split between two writes.
enum { LAST_PLAIN = LINE_AREA - 1 };

static void pending_copy(Pending *p, const char *text, size_t len)
{
    while (len > 0) {
        if (p->count >= LAST_PLAIN) pending_write(p);
        size_t take = (size_t)(LAST_PLAIN - p->count);
        if (take > len) take = len;
        memcpy(p->bytes + p->count, text, take);
        p->count += (int)take;
        text += take;
        len -= take;
    }
}

// A line end goes out as CR LF, as con_putc sends it; the runs between line
// ends are copied whole.
static void pending_add(Pending *p, const char *text, size_t len)
{
    for (;;) {
        const char *end = (const char *)memchr(text, '\n', len);
        size_t run = end != NULL ? (size_t)(end - text) : len;
        pending_copy(p, text, run);
        if (end == NULL) return;
        if (p->count >= LAST_PLAIN) pending_write(p);
        p->bytes[p->count++] = '\r';
        p->bytes[p->count++] = '\n';
        text = end + 1;
        len -= run + 1;
    }
}

// The plain text of a format up to its next '%' or its end; returns where
// it stopped.
static const char *pending_literal(Pending *p, const char *text)
{
    const char *end = text;
    while (*end != '\0' && *end != '%') end++;
    pending_add(p, text, (size_t)(end - text));
    return end;
}

// Padding: blanks, which no line end widens.
static void pending_fill(Pending *p, char c, int count)
{
    for (int i = 0; i < count; i++) {
        if (p->count >= LAST_PLAIN) pending_write(p);
        p->bytes[p->count++] = c;
    }
}

static int is_conversion(char c)
{
    return c != '\0' && strchr("cdefgosux", c) != NULL;
}

// The conversions most messages are made of (%s, %-12s, %ld, %lld, %3d,
// %02d, and one decimal of a figure, %-3.1f), formatted here rather than by
// snprintf, which would read the format again for each: the same bytes, cut
// where the work area would cut them. 0 for every other specification (another precision, a zero flag on
// a text, other letters, a width past the work area), its argument untaken.
static int format_plain(Pending *p, const char *spec, const char *letter, int longs,
                        va_list *args)
{
    const char *s = spec + 1;
    int flags = 0;
    if (*s == '-') {
        flags = FMT_LEFT;
        s++;
    }
    if (*s == '0') flags |= FMT_ZERO;
    int width = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        width = width * 10 + (*s - '0');
        if (width > WORK_AREA) return 0;
    }
    const int most = WORK_AREA - 1;
    if (*s == '.') {
        // One decimal of a figure (qspace's megabytes), which would
        // otherwise bring in the C library's floating-point formatting.
        if (s[1] != '1' || s + 2 != letter || *letter != 'f' || longs != 0) return 0;
        va_list peek;
        va_copy(peek, *args);
        double value = va_arg(peek, double);
        va_end(peek);
        char field[WORK_AREA + 24];
        char *end = fmt_tenths(field, value, width, flags);
        if (end == NULL) return 0;
        (void)va_arg(*args, double);
        int n = (int)(end - field);
        pending_add(p, field, (size_t)(n < most ? n : most));
        return 1;
    }
    if (*letter == 's') {
        if (flags & FMT_ZERO) return 0;
        const char *text = va_arg(*args, const char *);
        if (text == NULL) text = "(null)";
        size_t len = strlen(text);
        int pad = (size_t)width > len ? width - (int)len : 0;
        if (pad > most) pad = most;
        if (!(flags & FMT_LEFT)) pending_fill(p, ' ', pad);
        int room = (flags & FMT_LEFT) ? most : most - pad;
        if (len > (size_t)room) len = (size_t)room;
        pending_add(p, text, len);
        if (flags & FMT_LEFT) {
            if (pad > most - (int)len) pad = most - (int)len;
            pending_fill(p, ' ', pad);
        }
        return 1;
    }
    if (*letter != 'd' && *letter != 'u') return 0;
    char field[WORK_AREA + 24];
    char *end;
    if (*letter == 'd') {
        long long v = longs == 2   ? va_arg(*args, long long)
                      : longs == 1 ? (long long)va_arg(*args, long)
                                   : (long long)va_arg(*args, int);
        end = fmt_signed(field, v, width, flags);
    } else {
        unsigned long long v = longs == 2   ? va_arg(*args, unsigned long long)
                               : longs == 1 ? (unsigned long long)va_arg(*args, unsigned long)
                                            : (unsigned long long)va_arg(*args, unsigned);
        end = fmt_unsigned(field, v, width, flags);
    }
    int n = (int)(end - field);
    pending_add(p, field, (size_t)(n < most ? n : most));
    return 1;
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

    int n;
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
    for (;;) {
        p = pending_literal(&out, p);
        if (*p == '\0') break;
        if (p[1] == '%') {
            pending_add(&out, "%", 1);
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
        if (!format_plain(&out, p, q, longs, &ap)) {
            int n = format_one(p, q, longs, &ap, work);
            pending_add(&out, work, (size_t)n);
        }
        p = q + 1;
    }
    va_end(ap);
    pending_write(&out);
}

void con_write(const char *text, size_t len)
{
    Pending out;
    out.count = 0;
    pending_add(&out, text, len);
    pending_write(&out);
}

void con_write_line(char *line, size_t len)
{
    if (len == 0 || len >= LAST_PLAIN || line[len - 1] != '\n' ||
        memchr(line, '\n', len - 1) != NULL) {
        con_write(line, len);
        return;
    }
    line[len - 1] = '\r';
    line[len] = '\n';
    CpuRegs regs;
    memset(&regs, 0, sizeof regs);
    uint16_t seg, off;
    cpu_far(line, &seg, &off);
    regs.ax = 0x4000;
    regs.bx = STDOUT_HANDLE;
    regs.cx = (uint16_t)(len + 1);
    regs.ds = seg;
    regs.dx = off;
    cpu_int(0x21, &regs);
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
