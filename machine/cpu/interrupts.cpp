/*
 * Routes the CPU's software interrupts and port accesses to the device functions, which work on
 * the caller's registers in place. Weak functions that are not linked have a null address, so each
 * is tested before its call.
 */
#include "devices.h"

void cpu_int(int vector, CpuRegs *regs)
{
    switch (vector) {
    case 0x21:
        dos_int21(*regs);
        break;
    case 0x10:
        if (bios_video_int10) bios_video_int10(*regs);
        break;
    case 0x11:
        if (bios_equipment_int11) bios_equipment_int11(*regs);
        break;
    case 0x16:
        if (bios_keyboard_int16) bios_keyboard_int16(*regs);
        break;
    case 0x1A:
        if (bios_clock_int1a) bios_clock_int1a(*regs);
        break;
    default:
        // An unused vector points at an IRET: nothing changes.
        break;
    }
}

uint8_t cpu_in(uint16_t port)
{
    // The three ports belong to one device, so a single test of its function covers them.
    if ((port == 0x42 || port == 0x43 || port == 0x61) && timer_port_in)
        return timer_port_in(port);
    return 0xFF;  // nothing drives the bus
}

void cpu_out(uint16_t port, uint8_t value)
{
    if ((port == 0x42 || port == 0x43 || port == 0x61) && timer_port_out)
        timer_port_out(port, value);
}
