// The seam between the tools and the platform below them: the stand-in PC
// (machine/) on Linux, the DOS runtime (pc/) on a real PC. Both provide what
// this header declares, and lib/ and tools/ reach the platform through it alone.
//
// A program reaches DOS, the BIOS and the hardware only where a real PC
// program would: by issuing a software interrupt with a register set, by
// reading or writing an I/O port, and by forming segment:offset addresses.
// Everything else about the machine stays behind this header.
#pragma once

#include <stdint.h>

// The registers an interrupt handler sees and hands back. Carry is bit 0 of
// flags, zero is bit 6, as in the x86 FLAGS register.
struct CpuRegs {
    uint16_t ax, bx, cx, dx, si, di, ds, es;
    uint16_t flags;
};

enum { CPU_CARRY = 0x0001, CPU_ZERO = 0x0040 };

// INT n: the handler reads and rewrites *regs in place.
void cpu_int(int vector, CpuRegs *regs);

// IN and OUT on the 8-bit port space.
uint8_t cpu_in(uint16_t port);
void cpu_out(uint16_t port, uint8_t value);

// Memory. A segment names a 64 KiB window of the host's memory; a near
// address becomes segment:offset through cpu_far, and cpu_linear turns a
// segment:offset back into the address it names.
void cpu_far(const void *p, uint16_t *seg, uint16_t *off);
void *cpu_linear(uint16_t seg, uint16_t off);

// The segment registers as the running program sees them: code, stack,
// data and extra (the data segment again).
void cpu_seg_regs(uint16_t *cs, uint16_t *ss, uint16_t *ds, uint16_t *es);
