// Code page 437, the PC's character set, as UTF-8. The control codes show
// as the glyphs the display adapter draws for them.
#include "cp437.h"

#include <map>

namespace cp437 {

// The index is the byte itself, so the order of the entries is the encoding. The texts from 80h up
// must differ from one another, because from_table() turns that half round: of two equal texts
// only the higher byte would be found again.
const char utf8[256][4] = {
    "\x20", "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3", "\xe2\x99\xa0", "\xe2\x80\xa2",  // 00h
    "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82", "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc",  // 08h
    "\xe2\x96\xba", "\xe2\x97\x84", "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6", "\xc2\xa7", "\xe2\x96\xac", "\xe2\x86\xa8",  // 10h
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94", "\xe2\x96\xb2", "\xe2\x96\xbc",  // 18h
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20h
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28h
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30h
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38h
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40h
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48h
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50h
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58h
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60h
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68h
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70h
    "x", "y", "z", "{", "|", "}", "~", "\xe2\x8c\x82",  // 78h
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",  // 80h
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",  // 88h
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",  // 90h
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",  // 98h
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",  // A0h
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",  // A8h
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",  // B0h
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",  // B8h
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",  // C0h
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",  // C8h
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",  // D0h
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",  // D8h
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",  // E0h
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",  // E8h
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",  // F0h
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",  // F8h
};

namespace {

// The upper half of utf8 turned round, such as C3 A9 to 82h. The keys are views into utf8, which
// lives as long as the program, so no text is copied; each ends at its NUL and is two or three
// bytes long. The glyphs of 00h to 1Fh and 7Fh are left out, so from_utf8() refuses them.
const std::map<std::string_view, char> &from_table()
{
    // Built by the first lookup and kept, so a run that converts only ASCII never builds it.
    static const std::map<std::string_view, char> table = [] {
        std::map<std::string_view, char> t;
        for (int c = 128; c < 256; c++) t[utf8[c]] = static_cast<char>(c);
        return t;
    }();
    return table;
}

}  // namespace

// On false, *out holds what was converted before the character that failed, not its old content.
// The text must not be a view of *out, which is overwritten while the text is still being read.
bool from_utf8(std::string_view text, std::string *out)
{
    // Plain ASCII, what nearly every name is, is the same bytes in both:
    // it is copied whole rather than looked at character by character.
    size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ascii++;
    out->assign(text.data(), ascii);
    size_t i = ascii;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            *out += static_cast<char>(lead);
            i++;
            continue;
        }
        // The lead byte gives the length: E2h means 3. A stray continuation byte (80h to BFh)
        // gives 0 and is refused, as is a character cut off by the end of the text.
        size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > text.size()) return false;
        // The continuation bytes need no check of their own: only an exact match is accepted, so a
        // malformed sequence fails here. So does every four-byte one, as no key is that long.
        auto it = from_table().find(text.substr(i, n));
        if (it == from_table().end()) return false;
        *out += it->second;
        i += n;
    }
    return true;
}

// Control codes stay controls here, where indexing utf8 with them would give glyphs. The bytes 41h
// 82h become 41 C3 A9, and from_utf8() turns them back.
std::string to_utf8(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // Where char is signed, 82h is -126: it would pass the test for ASCII, and could not index
        // the table.
        auto b = static_cast<unsigned char>(c);
        if (b < 128) {
            out += c;
        } else {
            out += utf8[b];
        }
    }
    return out;
}

}  // namespace cp437
