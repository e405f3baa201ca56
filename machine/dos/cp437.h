// Code page 437 shown on a UTF-8 terminal.
#pragma once

namespace cp437 {

// The UTF-8 text of each of the 256 characters, as the display shows it.
extern const char *const utf8[256];

}  // namespace cp437
