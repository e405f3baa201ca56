// Reading and writing the program's memory at segment:offset addresses.
#pragma once

#include <gates.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace dos_memory {

// An ASCIIZ string at seg:off, at most `max` bytes before its NUL; false when
// the address is not mapped or the string is longer.
inline bool read_string(uint16_t seg, uint16_t off, size_t max, std::string *out)
{
    auto *p = static_cast<const char *>(cpu_linear(seg, off));
    if (p == nullptr) return false;
    size_t n = strnlen(p, max + 1);
    if (n > max) return false;
    out->assign(p, n);
    return true;
}

inline uint8_t *at(uint16_t seg, uint16_t off)
{
    return static_cast<uint8_t *>(cpu_linear(seg, off));
}

}  // namespace dos_memory
