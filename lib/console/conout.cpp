#include "console/conout.h"

#include <machine/gates.h>
#include <stdio.h>
#include <string.h>

enum { WORK_AREA = 256 };

void con_putc(int c)
{
    CpuRegs regs;
    if ((c & 0xFF) == '\n') con_putc('\r');
    memset(&regs, 0, sizeof regs);
    regs.ax = 0x0200;
    regs.dx = (uint16_t)(c & 0xFF);
    cpu_int(0x21, &regs);
}

static int is_conversion(char c)
{
    return c != '\0' && strchr("cdefgosux", c) != NULL;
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
    va_list ap;
    va_copy(ap, args);
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            con_putc((unsigned char)*p++);
            continue;
        }
        if (p[1] == '%') {
            con_putc('%');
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
        for (int i = 0; i < n; i++) con_putc((unsigned char)work[i]);
        p = q + 1;
    }
    va_end(ap);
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
