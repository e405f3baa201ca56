// DOS file names: the 8.3 form, the cut DOS applies to typed names, the
// aliases of host names that have no 8.3 form, and wildcard matching.
#pragma once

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

// The readable alias of a host name: five valid characters of the base, a
// tilde, two characters of a hash of the whole name, three of the extension.
// `variant` picks the next hash value when an alias is already taken.
std::string mangle(std::string_view host, unsigned variant);

// The 11-character blank-padded form of a name or a pattern ('*' expanded
// to '?'), as DOS compares them.
std::string fcb_form(std::string_view name);

// Whether an 11-character name matches an 11-character pattern.
bool fcb_match(const std::string &name, const std::string &pattern);

bool has_wildcard(std::string_view s);

}  // namespace dos_names
