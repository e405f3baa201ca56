// FMTCHECK cases-file results-file: formats and scans each case of the
// cases file with the DOS runtime, as the tools reach it on a PC, and writes
// one line a case. The tests hold the lines against the host's C library.
//
// A case is a kind byte, a NUL-terminated format, and its value:
//   'f' a double (8 bytes), 'q' a long long (8), 'l' a long (4), 'd' an
//   int (4), 's' a NUL-terminated string; 'm' a byte count (8) shown in
//   millions as the space tool works it out, in single precision; 'S' a
//   NUL-terminated text scanned with the format into two long longs.
#include <gates.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

enum { CHUNK = 16384, LONGEST_CASE = 512 };

char in[CHUNK + LONGEST_CASE];
char out[CHUNK + LONGEST_CASE];
size_t out_len;

int dos(uint16_t ax, uint16_t bx, uint16_t cx, const void *dx, uint16_t *result)
{
    CpuRegs regs;
    memset(&regs, 0, sizeof regs);
    uint16_t cs, ss;
    cpu_seg_regs(&cs, &ss, &regs.ds, &regs.es);
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = (uint16_t)(uintptr_t)dx;
    cpu_int(0x21, &regs);
    *result = regs.ax;
    return (regs.flags & CPU_CARRY) ? -1 : 0;
}

void flush(uint16_t handle)
{
    uint16_t written;
    dos(0x4000, handle, (uint16_t)out_len, out, &written);
    out_len = 0;
}

template <class T>
T take(const char **p)
{
    T v;
    memcpy(&v, *p, sizeof v);
    *p += sizeof v;
    return v;
}

// One case at p; the end of the case, or NULL when the buffer does not
// hold it whole yet.
const char *run_case(const char *p, const char *end)
{
    const char *format = p + 1;
    const char *f_end = (const char *)memchr(format, '\0', (size_t)(end - format));
    if (f_end == NULL) return NULL;
    const char *v = f_end + 1;
    char *line = out + out_len;
    int n = 0;
    switch (p[0]) {
    case 'f':
        if (end - v < 8) return NULL;
        n = snprintf(line, LONGEST_CASE, format, take<double>(&v));
        break;
    case 'q':
        if (end - v < 8) return NULL;
        n = snprintf(line, LONGEST_CASE, format, take<long long>(&v));
        break;
    case 'l':
        if (end - v < 4) return NULL;
        n = snprintf(line, LONGEST_CASE, format, take<long>(&v));
        break;
    case 'd':
        if (end - v < 4) return NULL;
        n = snprintf(line, LONGEST_CASE, format, take<int>(&v));
        break;
    case 'm': {
        if (end - v < 8) return NULL;
        float m = (float)take<long long>(&v) / 1000000.0f;
        n = snprintf(line, LONGEST_CASE, format, (double)m);
        break;
    }
    case 's':
    case 'S': {
        const char *text = v;
        const char *t_end = (const char *)memchr(text, '\0', (size_t)(end - text));
        if (t_end == NULL) return NULL;
        v = t_end + 1;
        if (p[0] == 's') {
            n = snprintf(line, LONGEST_CASE, format, text);
        } else {
            long long a = -7, b = -7;
            int count = sscanf(text, format, &a, &b);
            n = snprintf(line, LONGEST_CASE, "%d %lld %lld", count, a, b);
        }
        break;
    }
    default:
        n = snprintf(line, LONGEST_CASE, "bad case %d", p[0]);
        break;
    }
    if (n > LONGEST_CASE - 2) n = LONGEST_CASE - 2;
    out_len += (size_t)n;
    out[out_len++] = '\n';
    return v;
}

}  // namespace

int fmtcheck_main(int argc, char **argv)
{
    uint16_t from, to, got;
    if (argc < 3 || dos(0x3D00, 0, 0, argv[1], &from) != 0 || dos(0x3C00, 0, 0, argv[2], &to) != 0)
        return 1;
    size_t have = 0;
    for (;;) {
        if (dos(0x3F00, from, (uint16_t)(CHUNK - have), in + have, &got) != 0) return 1;
        have += got;
        const char *p = in, *end = in + have;
        while (p < end) {
            const char *next = run_case(p, end);
            if (next == NULL) break;
            p = next;
            if (out_len > CHUNK) flush(to);
        }
        have = (size_t)(end - p);
        memmove(in, p, have);
        if (got == 0) break;
    }
    flush(to);
    dos(0x3E00, to, 0, NULL, &got);
    return have == 0 ? 0 : 1;
}
