#include "decode.h"

#include "text/cp437.h"

#include <cstring>
#include <string>

namespace keyboard {
namespace {

struct Sequence {
    const char *bytes;
    uint8_t character;
    uint8_t scan;
};

// What xterm, tmux, the Linux console and their kin send for the keys a PC
// keyboard gives extended codes, and for the few that have a character.
const Sequence kSequences[] = {
    {"\x1b[5~", 0, 73},  {"\x1b[6~", 0, 81},                       // PgUp, PgDn
    {"\x1b[A", 0, 72},   {"\x1b[B", 0, 80},   {"\x1b[D", 0, 75},   {"\x1b[C", 0, 77},
    {"\x1bOA", 0, 72},   {"\x1bOB", 0, 80},   {"\x1bOD", 0, 75},   {"\x1bOC", 0, 77},
    {"\x1b[H", 0, 71},   {"\x1bOH", 0, 71},   {"\x1b[1~", 0, 71},  {"\x1b[7~", 0, 71},
    {"\x1b[F", 0, 79},   {"\x1bOF", 0, 79},   {"\x1b[4~", 0, 79},  {"\x1b[8~", 0, 79},
    {"\x1b[2~", 0, 82},  {"\x1b[3~", 0, 83},                       // Ins, Del
    {"\x1bOP", 0, 59},   {"\x1bOQ", 0, 60},   {"\x1bOR", 0, 61},   {"\x1bOS", 0, 62},
    {"\x1b[11~", 0, 59}, {"\x1b[12~", 0, 60}, {"\x1b[13~", 0, 61}, {"\x1b[14~", 0, 62},
    {"\x1b[[A", 0, 59},  {"\x1b[[B", 0, 60},  {"\x1b[[C", 0, 61},  {"\x1b[[D", 0, 62},
    {"\x1b[[E", 0, 63},  {"\x1b[15~", 0, 63}, {"\x1b[17~", 0, 64}, {"\x1b[18~", 0, 65},
    {"\x1b[19~", 0, 66}, {"\x1b[20~", 0, 67}, {"\x1b[21~", 0, 68},
    {"\x1b[23~", 0, 133}, {"\x1b[24~", 0, 134},                    // F11, F12
    {"\x1bOM", 13, 28},                                            // keypad Enter
};

// The US PC keyboard's rows: the scan code of the first key, the keys
// unshifted and shifted. A character's scan code is its key's.
struct KeyRow {
    uint8_t first_scan;
    const char *plain;
    const char *shifted;
};

const KeyRow kRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},
};

uint8_t scan_of(char c)
{
    if (c == '\0') return 0;
    for (const KeyRow &row : kRows) {
        for (const char *keys : {row.plain, row.shifted}) {
            const char *p = std::strchr(keys, c);
            if (p != nullptr) return static_cast<uint8_t>(row.first_scan + (p - keys));
        }
    }
    return 0;
}

Decoded key(size_t used, uint8_t character, uint8_t scan)
{
    return Decoded{used, true, Entry{character, scan}};
}

Decoded nothing(size_t used)
{
    return Decoded{used, false, Entry{0, 0}};
}

Decoded control_byte(uint8_t b)
{
    switch (b) {
    case 0x0D:
        return key(1, 13, 28);
    case 0x0A:
        return key(1, 10, 28);  // Ctrl-Enter
    case 0x08:
    case 0x7F:
        return key(1, 8, 14);  // terminals send DEL for Backspace
    case 0x09:
        return key(1, 9, 15);
    case 0x00:
        return key(1, 0, 3);  // Ctrl-@
    case 0x1C:
        return key(1, b, 43);
    case 0x1D:
        return key(1, b, 27);
    case 0x1E:
        return key(1, b, 7);
    case 0x1F:
        return key(1, b, 12);
    default:
        return key(1, b, scan_of(static_cast<char>('a' + b - 1)));  // Ctrl-letter
    }
}

// The escape sequence with its modifier parameters dropped: Ctrl-PgUp
// (ESC [ 5 ; 5 ~) reads as PgUp, Shift-Up (ESC [ 1 ; 2 A) as Up.
std::string without_modifiers(std::string_view seq)
{
    std::string s(seq);
    size_t semi = s.find(';');
    if (semi == std::string::npos) return s;
    s.erase(semi, s.size() - 1 - semi);
    if (s.size() == 4 && s[2] == '1' && s[3] != '~') s.erase(2, 1);
    return s;
}

Decoded sequence(std::string_view seq)
{
    std::string plain = without_modifiers(seq);
    for (const Sequence &s : kSequences)
        if (plain == s.bytes) return key(seq.size(), s.character, s.scan);
    return nothing(seq.size());
}

// The length of the escape sequence at the input's start, or 0 while it is
// still incomplete.
size_t escape_length(std::string_view in)
{
    if (in.size() < 2) return 0;
    if (in[1] == 'O') return in.size() >= 3 ? 3 : 0;
    if (in[1] != '[') return 1;
    if (in.size() >= 3 && in[2] == '[') return in.size() >= 4 ? 4 : 0;
    for (size_t i = 2; i < in.size(); i++) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c >= 0x40 && c <= 0x7E) return i + 1;
        if (c < 0x20 || c > 0x3F) return i;  // broken off: drop what came
    }
    return 0;
}

Decoded escape(std::string_view in, bool final)
{
    size_t length = escape_length(in);
    if (length == 0 && !final) return nothing(0);
    // A lone ESC, or ESC before a key (Alt held): the Escape key.
    if (length <= 1) return key(1, 27, 1);
    return sequence(in.substr(0, length));
}

// A character typed beyond ASCII arrives as UTF-8; the PC has it only if
// code page 437 does, and then without a scan code.
Decoded utf8(std::string_view in, bool final)
{
    auto lead = static_cast<unsigned char>(in[0]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1) return nothing(1);
    if (in.size() < length) return final ? nothing(in.size()) : nothing(0);
    std::string_view ch = in.substr(0, length);
    for (int c = 128; c < 256; c++)
        if (ch == cp437::utf8[c]) return key(length, static_cast<uint8_t>(c), 0);
    return nothing(length);
}

}  // namespace

Decoded decode(std::string_view in, bool final)
{
    auto b = static_cast<unsigned char>(in[0]);
    if (b == 0x1B) return escape(in, final);
    if (b < 0x20 || b == 0x7F) return control_byte(b);
    if (b >= 0x80) return utf8(in, final);
    return key(1, b, scan_of(static_cast<char>(b)));
}

}  // namespace keyboard
