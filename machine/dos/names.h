// DOS file names: the 8.3 form, the cut DOS applies to typed names, the
// aliases of host names that have no 8.3 form, and wildcard matching.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos_names {

// A character DOS allows in a file name (upper case assumed).
bool valid_char(unsigned char c);

// The 8.3 name of a host name that upper-cased is a valid 8.3 name, or ""
// when it has none.
std::string as_83(std::string_view host);

// Cuts a typed path component as DOS 2-6 do: eight characters, a dot,
// three, upper-cased. Wildcards are kept. Returns "" for a component with a
// character DOS forbids in names.
std::string cut_component(std::string_view typed, bool keep_case = false);

// What the alias of a host name is made of (aliases.h puts it together):
// the first five valid characters of its base and three of its extension,
// upper-cased, and hashes of the whole name.
struct AliasParts {
    std::string base;
    std::string ext;
    uint32_t hash = 0;       // the two-character suffix: VERYL~3G.TXT
    uint64_t wide_hash = 0;  // the longer ones: VERY~3GK.TXT, VER~3GK7.TXT, ...
};
AliasParts alias_parts(std::string_view host);

// The 11-character blank-padded form of a name or a pattern ('*' expanded
// to '?'), as DOS compares them.
std::string fcb_form(std::string_view name);

// Whether an 11-character name matches an 11-character pattern.
bool fcb_match(const std::string &name, const std::string &pattern);

bool has_wildcard(std::string_view s);

}  // namespace dos_names
