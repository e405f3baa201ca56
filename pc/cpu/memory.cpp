// Segments on a real PC. The program is one segment: code, data, heap and
// stack share it, and a near address is an offset in it. A segment:offset
// elsewhere in memory can be reached only where it falls inside that
// window.
#include <gates.h>
#include <stdint.h>

static uint16_t data_segment(void)
{
    uint16_t ds;
    __asm__("movw %%ds, %0" : "=r"(ds));
    return ds;
}

void cpu_far(const void *p, uint16_t *seg, uint16_t *off)
{
    *seg = data_segment();
    *off = (uint16_t)(uintptr_t)p;
}

void *cpu_linear(uint16_t seg, uint16_t off)
{
    uint32_t linear = (uint32_t)seg * 16 + off;
    uint32_t base = (uint32_t)data_segment() * 16;
    if (linear < base || linear - base > 0xFFFF) return nullptr;
    return (void *)(uintptr_t)(linear - base);
}

void cpu_seg_regs(uint16_t *cs, uint16_t *ss, uint16_t *ds, uint16_t *es)
{
    uint16_t c, s, d, e;
    __asm__("movw %%cs, %0\n\tmovw %%ss, %1\n\tmovw %%ds, %2\n\tmovw %%es, %3"
            : "=r"(c), "=r"(s), "=r"(d), "=r"(e));
    *cs = c;
    *ss = s;
    *ds = d;
    *es = e;
}
