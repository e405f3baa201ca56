// What terminals send, decoded into BIOS keyboard entries.
#include "keyboard/decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char *input;
    bool final;
    size_t used;
    bool has_entry;
    uint8_t character, scan;
};

const Case kCases[] = {
    {"\x1b[5~", false, 4, true, 0, 73},       // PgUp
    {"\x1b[6~", false, 4, true, 0, 81},       // PgDn
    {"\x1b[5;5~", false, 6, true, 0, 73},     // Ctrl-PgUp reads as PgUp
    {"\x1b[1;2A", false, 6, true, 0, 72},     // Shift-Up as Up
    {"\x1bOP", false, 3, true, 0, 59},        // F1 from xterm
    {"\x1b[[A", false, 4, true, 0, 59},       // F1 from the Linux console
    {"\x1b[24~", false, 5, true, 0, 134},     // F12
    {"\x1b[99~", false, 5, false, 0, 0},      // no PC key: dropped whole
    {"\x1b", false, 0, false, 0, 0},          // an ESC alone may start more
    {"\x1b", true, 1, true, 27, 1},           // ... and is Escape when nothing came
    {"\x1b[5", false, 0, false, 0, 0},        // a sequence cut in two waits
    {"\x1bx", false, 1, true, 27, 1},         // Alt-x: Escape, then x
    {"\r", false, 1, true, 13, 28},
    {"\x7f", false, 1, true, 8, 14},          // Backspace as terminals send it
    {"\t", false, 1, true, 9, 15},
    {"y", false, 1, true, 'y', 21},
    {"N", false, 1, true, 'N', 49},
    {"~", false, 1, true, '~', 41},
    {"\x03", false, 1, true, 3, 46},          // Ctrl-C, when it is not a signal
    {"\xc3\xa9", false, 2, true, 0x82, 0},    // e acute: code page 437's 130
    {"\xc3", false, 0, false, 0, 0},          // half a character waits
    {"\xe2\x82\xac", false, 3, false, 0, 0},  // the euro sign: not in 437
};

TEST(KeyDecode, Table)
{
    for (const Case &c : kCases) {
        keyboard::Decoded d = keyboard::decode(c.input, c.final);
        std::string shown;
        for (const char *p = c.input; *p; p++) shown += std::to_string((unsigned char)*p) + " ";
        EXPECT_EQ(d.used, c.used) << shown;
        EXPECT_EQ(d.has_entry, c.has_entry) << shown;
        if (c.has_entry && d.has_entry) {
            EXPECT_EQ(d.entry.character, c.character) << shown;
            EXPECT_EQ(d.entry.scan, c.scan) << shown;
        }
    }
}

}  // namespace
