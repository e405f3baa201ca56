// What a terminal sends for a key, as the BIOS keyboard entry a PC gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace keyboard {

struct Entry {
    uint8_t character;
    uint8_t scan;
};

struct Decoded {
    size_t used;      // bytes of input taken; 0: the start of a longer sequence
    bool has_entry;   // false for a sequence that names no PC key
    Entry entry;
};

// Decodes the first key of the input. When `final` is set no more bytes
// will come for it: an ESC that starts nothing longer is the Escape key.
Decoded decode(std::string_view input, bool final);

}  // namespace keyboard
