// The machine's devices as the CPU reaches them. A program links only the
// devices it uses; an interrupt or port whose device is not linked in acts
// like an empty vector or an unconnected port.
#pragma once

#include <gates.h>

void dos_int21(CpuRegs &regs);                               // machine/dos
void bios_video_int10(CpuRegs &regs) __attribute__((weak));  // machine/video
void bios_video_flush() __attribute__((weak));  // drawn before every wait
void bios_equipment_int11(CpuRegs &regs) __attribute__((weak));
void bios_keyboard_int16(CpuRegs &regs) __attribute__((weak));  // machine/keyboard
void bios_clock_int1a(CpuRegs &regs) __attribute__((weak));     // machine/timer
uint8_t timer_port_in(uint16_t port) __attribute__((weak));
void timer_port_out(uint16_t port, uint8_t value) __attribute__((weak));
