// DOS file names: the characters they may hold, the cut DOS applies to
// typed names, and wildcard matching.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos_names {

// A character DOS allows in a file name (upper case assumed), as a
// constant expression, for the tables built from it at compile time.
constexpr bool is_name_char(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c >= 128) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
        return true;
    default:
        return false;
    }
}

// The same, looked up.
bool valid_char(unsigned char c);

// Cuts a typed path component as DOS 2-6 do: eight characters, a dot,
// three, upper-cased. Wildcards are kept. Returns "" for a component with a
// character DOS forbids in names.
std::string cut_component(std::string_view typed, bool keep_case = false);
// The same cut of a component other than "." and "..", written to out (no
// NUL): its length, 0 where cut_component answers "".
size_t cut_component_into(std::string_view typed, bool keep_case, char out[12]);

// The 11-character blank-padded form of a name or a pattern ('*' expanded
// to '?'), as DOS compares them, written to out[0..10] (no NUL). In place:
// a search forms every name it steps over.
void fcb_form(std::string_view name, char out[11]);

// Whether an 11-character name matches an 11-character pattern.
bool fcb_match(const char name[11], const char pattern[11]);

// Whether a pattern in that form matches every name ("*.*", "????????.???").
bool fcb_matches_all(const char pattern[11]);

bool has_wildcard(std::string_view s);

}  // namespace dos_names
