// The PC's 8-bit I/O ports.
#include <gates.h>

// Each call issues one port instruction, volatile so that a read whose result is unused still
// happens.
uint8_t cpu_in(uint16_t port)
{
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void cpu_out(uint16_t port, uint8_t value)
{
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
