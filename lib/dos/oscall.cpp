#include "dos/dos.h"
#include "dos/dta.h"

#include <gates.h>
#include <string.h>

int os_regs_init(RegBlock *regs)
{
    uint16_t cs, ss, ds, es;
    cpu_seg_regs(&cs, &ss, &ds, &es);
    memset(regs, 0, sizeof *regs);
    regs->ds = ds;
    regs->es = es;
    return 0;
}

int os_call(RegBlock *regs)
{
    dta_before_call(regs);
    return os_call_unwatched(regs);
}

int os_call_unwatched(RegBlock *regs)
{
    // The gate itself keeps the caller's segments across the call, so a
    // DOS function that changes DS or ES cannot break the way back.
    CpuRegs cpu;
    cpu.ax = regs->ax;
    cpu.bx = regs->bx;
    cpu.cx = regs->cx;
    cpu.dx = regs->dx;
    cpu.si = regs->si;
    cpu.di = regs->di;
    cpu.ds = regs->ds;
    cpu.es = regs->es;
    // Functions that report no error leave carry as they found it: clear.
    cpu.flags = 0;
    cpu_int(0x21, &cpu);
    regs->ax = cpu.ax;
    regs->bx = cpu.bx;
    regs->cx = cpu.cx;
    regs->dx = cpu.dx;
    regs->si = cpu.si;
    regs->di = cpu.di;
    regs->es = cpu.es;
    return (cpu.flags & CPU_CARRY) ? cpu.ax : 0;
}

void os_seg_regs(uint16_t *cs, uint16_t *ss, uint16_t *ds, uint16_t *es)
{
    cpu_seg_regs(cs, ss, ds, es);
}

void os_far_ptr(const void *p, FarPtr *far)
{
    cpu_far(p, &far->seg, &far->off);
}

void os_seg_copy(uint16_t src_seg, uint16_t src_off, uint16_t dst_seg, uint16_t dst_off,
                 uint16_t count)
{
    const uint8_t *src = (const uint8_t *)cpu_linear(src_seg, src_off);
    uint8_t *dst = (uint8_t *)cpu_linear(dst_seg, dst_off);
    if (src == NULL || dst == NULL) return;
    // Byte by byte from the lowest address up, so an overlapping copy behaves
    // as it does on the PC.
    for (uint16_t i = 0; i < count; i++) dst[i] = src[i];
}

int os_far_copy(const FarPtr *src, const FarPtr *dst, uint16_t count)
{
    os_seg_copy(src->seg, src->off, dst->seg, dst->off, count);
    return 0;
}
