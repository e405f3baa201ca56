// Reading and writing the program's memory at segment:offset addresses.
#pragma once

#include <gates.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace dos_memory {

// An ASCIIZ string at seg:off, where it lies, at most `max` bytes before its
// NUL; null when the address is not mapped or the string is longer.
inline const char *string_at(uint16_t seg, uint16_t off, size_t max)
{
    auto *p = static_cast<const char *>(cpu_linear(seg, off));
    return p != nullptr && strnlen(p, max + 1) <= max ? p : nullptr;
}

// The same string copied out; false where string_at gives null.
inline bool read_string(uint16_t seg, uint16_t off, size_t max, std::string *out)
{
    const char *p = string_at(seg, off, max);
    if (p == nullptr) return false;
    out->assign(p);
    return true;
}

inline uint8_t *at(uint16_t seg, uint16_t off)
{
    return static_cast<uint8_t *>(cpu_linear(seg, off));
}

}  // namespace dos_memory
