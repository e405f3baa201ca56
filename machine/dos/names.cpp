#include "names.h"

#include <cstdint>

namespace dos_names {
namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

namespace {

// The characters DOS allows in a name, upper case assumed, as a table: every
// name of a listing and every typed component goes through it.
struct ValidChars {
    bool ok[256] = {};
    constexpr ValidChars()
    {
        for (int c = 'A'; c <= 'Z'; c++) ok[c] = true;
        for (int c = '0'; c <= '9'; c++) ok[c] = true;
        for (int c = 128; c < 256; c++) ok[c] = true;
        for (char c : "!#$%&'()-@^_`{}~") ok[static_cast<unsigned char>(c)] = true;
        ok[0] = false;  // the string's own NUL
    }
};

constexpr ValidChars kValid;

}  // namespace

bool valid_char(unsigned char c)
{
    return kValid.ok[c];
}

std::string cut_component(std::string_view typed, bool keep_case)
{
    if (typed == "." || typed == "..") return std::string(typed);
    size_t dot = typed.find('.');
    std::string_view base = typed.substr(0, dot);
    std::string_view ext;
    if (dot != std::string_view::npos) {
        ext = typed.substr(dot + 1);
        ext = ext.substr(0, ext.find('.'));
    }
    // Built in place: every path a program names is taken apart here.
    char out[12];
    size_t n = 0;
    auto take = [keep_case, &out, &n](std::string_view part, size_t max) {
        for (size_t i = 0; i < part.size() && i < max; i++) {
            char c = part[i];
            char u = upper(c);
            if (!valid_char(static_cast<unsigned char>(u)) && u != '?' && u != '*') return false;
            out[n++] = keep_case ? c : u;
        }
        return true;
    };
    if (!take(base, 8)) return std::string();
    if (!ext.empty()) {
        out[n++] = '.';
        if (!take(ext, 3)) return std::string();
    }
    return std::string(out, n);
}

namespace {

// The 11-character form into a buffer of the caller's.
void fcb_into(std::string_view name, char *out)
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

}  // namespace

std::string fcb_form(std::string_view name)
{
    char out[11];
    fcb_into(name, out);
    return std::string(out, 11);
}

bool name_matches(std::string_view name, const std::string &pattern)
{
    char form[11];
    fcb_into(name, form);
    for (size_t i = 0; i < 11; i++) {
        if (pattern[i] != '?' && pattern[i] != form[i]) return false;
    }
    return true;
}

bool fcb_match(const std::string &name, const std::string &pattern)
{
    for (size_t i = 0; i < 11; i++) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

bool has_wildcard(std::string_view s)
{
    for (char c : s) {
        if (c == '?' || c == '*') return true;
    }
    return false;
}

}  // namespace dos_names
