// DOS file names: the characters they may hold, the cut DOS applies to
// typed names, and wildcard matching.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos_names {

// A character DOS allows in a file name (upper case assumed).
bool valid_char(unsigned char c);

// Cuts a typed path component as DOS 2-6 do: eight characters, a dot,
// three, upper-cased. Wildcards are kept. Returns "" for a component with a
// character DOS forbids in names.
std::string cut_component(std::string_view typed, bool keep_case = false);

// The 11-character blank-padded form of a name or a pattern ('*' expanded
// to '?'), as DOS compares them.
std::string fcb_form(std::string_view name);

// Whether an 11-character name matches an 11-character pattern.
bool fcb_match(const std::string &name, const std::string &pattern);

// Whether a name matches an 11-character pattern: fcb_match of its
// fcb_form, without making the form a string (find asks it of every entry).
bool name_matches(std::string_view name, const std::string &pattern);

bool has_wildcard(std::string_view s);

}  // namespace dos_names
