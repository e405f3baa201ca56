// DOS character output (INT 21h function 02h) to the host's standard output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos_console {

// One byte from function 02h.
void put(uint8_t byte);

// The bytes of one write to the standard output handle (40h): the same
// bytes as as many 02h calls, gathered the same way, for one call.
void put_block(const uint8_t *bytes, size_t size);

// Everything gathered goes out now: before any wait, any BIOS screen call
// and the exit.
void flush();

// Whether standard output is the terminal the user sees.
bool stdout_is_terminal();

// When the screen model is in use and standard output is the terminal,
// DOS output is teletype output on that screen: the video device takes the
// bytes from here on.
using Teletype = void (*)(uint8_t byte);
void route_to_screen(Teletype teletype);

// Writes bytes to a descriptor in full; a reader that has gone ends the
// program quietly.
void write_all(int fd, const char *data, size_t size);

}  // namespace dos_console
