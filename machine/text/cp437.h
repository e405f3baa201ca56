// Code page 437 shown on a UTF-8 terminal.
#pragma once

#include <string>
#include <string_view>

namespace cp437 {

// The UTF-8 text of each of the 256 characters, as the display shows it:
// at most three bytes and a NUL each, held in place so that the table needs
// no relocation when the program is loaded.
extern const char utf8[256][4];

// The code page 437 form of a UTF-8 text: ASCII as it is, every other
// character as its byte from 128 up. False for a character code page 437
// lacks, or for bytes that are not UTF-8.
bool from_utf8(std::string_view text, std::string *out);

// The UTF-8 form of a code page 437 text, as a name reaches the host: bytes
// below 128 stay as they are.
std::string to_utf8(std::string_view text);

}  // namespace cp437
