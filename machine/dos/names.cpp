#include "names.h"

#include <cstdint>
#include <cstring>

namespace dos_names {
namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// What each byte may be in a component a program types: a name character
// (after upper-casing), a wildcard, or neither. Every path a program names
// is taken apart character by character, so the answer is looked up.
enum : uint8_t { kName = 1, kWild = 2 };

struct Classes {
    uint8_t of[256];      // of the byte upper-cased
    bool valid[256];      // of the byte as it is
    constexpr Classes() : of(), valid()
    {
        for (int c = 0; c < 256; c++) {
            auto u = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            of[c] = is_name_char(u) ? kName : (u == '?' || u == '*') ? kWild : 0;
            valid[c] = is_name_char(static_cast<unsigned char>(c));
        }
    }
};

constexpr Classes kClasses;

}  // namespace

bool valid_char(unsigned char c)
{
    return kClasses.valid[c];
}

namespace {

// The cut, with the case kept or upper-cased; one loop for each part, the
// case chosen once rather than for every character.
template <bool kKeepCase>
size_t cut_into(const char *typed, size_t size, char out[12])
{
    size_t n = 0;
    size_t i = 0;
    // Eight characters of the name are looked at, three of the extension;
    // the rest of either is dropped unread.
    for (; i < size; i++) {
        char c = typed[i];
        if (c == '.') break;
        if (n == 8) continue;
        if (kClasses.of[static_cast<unsigned char>(c)] == 0) return 0;
        out[n++] = kKeepCase ? c : upper(c);
    }
    if (i + 1 < size && typed[i + 1] != '.') {  // the dot, then the extension up to any further dot
        i++;
        out[n++] = '.';
        size_t end = size - i < 3 ? size : i + 3;
        for (; i < end; i++) {
            char c = typed[i];
            if (c == '.') break;
            if (kClasses.of[static_cast<unsigned char>(c)] == 0) return 0;
            out[n++] = kKeepCase ? c : upper(c);
        }
    }
    return n;
}

}  // namespace

size_t cut_component_into(std::string_view typed, bool keep_case, char out[12])
{
    return keep_case ? cut_into<true>(typed.data(), typed.size(), out)
                     : cut_into<false>(typed.data(), typed.size(), out);
}

std::string cut_component(std::string_view typed, bool keep_case)
{
    if (typed == "." || typed == "..") return std::string(typed);
    // Built in place: every path a program names is taken apart here.
    char out[12];
    return std::string(out, cut_component_into(typed, keep_case, out));
}

void fcb_form(std::string_view name, char out[11])
{
    for (int i = 0; i < 11; i++) out[i] = ' ';
    if (name == "." || name == "..") {
        for (size_t i = 0; i < name.size(); i++) out[i] = '.';
        return;
    }
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    auto place = [out](std::string_view part, size_t at, size_t width) {
        for (size_t i = 0; i < width && i < part.size(); i++) {
            if (part[i] == '*') {
                for (size_t j = i; j < width; j++) out[at + j] = '?';
                return;
            }
            out[at + i] = part[i];
        }
    };
    place(base, 0, 8);
    place(ext, 8, 3);
}

bool fcb_match(const char name[11], const char pattern[11])
{
    for (size_t i = 0; i < 11; i++) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

bool fcb_matches_all(const char pattern[11])
{
    for (size_t i = 0; i < 11; i++) {
        if (pattern[i] != '?') return false;
    }
    return true;
}

bool has_wildcard(std::string_view s)
{
    if (s.empty()) return false;
    return std::memchr(s.data(), '?', s.size()) != nullptr ||
           std::memchr(s.data(), '*', s.size()) != nullptr;
}

}  // namespace dos_names
