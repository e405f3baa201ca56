#include "names.h"

#include "../text/cp437.h"

#include <cstdint>

namespace dos_names {
namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// An alias keeps only ASCII from the host name: a byte above 127 there is a
// piece of a UTF-8 character, not a code page 437 one.
bool valid_host_char(unsigned char c)
{
    return c < 128 && valid_char(static_cast<unsigned char>(upper(static_cast<char>(c))));
}

uint32_t name_hash(std::string_view s)
{
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

uint64_t wide_name_hash(std::string_view s)
{
    uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

bool valid_char(unsigned char c)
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

std::string as_83(std::string_view host_utf8)
{
    // The name as DOS would hold it: a host name in UTF-8 whose characters
    // code page 437 has is shown in them, so a name DOS created is found
    // again by the name typed.
    std::string converted;
    if (!cp437::from_utf8(host_utf8, &converted)) return "";
    std::string_view host = converted;
    if (host.empty() || host.size() > 12) return "";
    size_t dot = host.find('.');
    std::string_view base = host.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return "";
    if (dot != std::string_view::npos && ext.empty()) return "";  // "NAME." is not a DOS name
    std::string out;
    for (char c : base) {
        if (!valid_char(static_cast<unsigned char>(upper(c)))) return "";
        out += upper(c);
    }
    if (!ext.empty()) {
        out += '.';
        for (char c : ext) {
            if (!valid_char(static_cast<unsigned char>(upper(c)))) return "";
            out += upper(c);
        }
    }
    return out;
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
    auto take = [keep_case](std::string_view part, size_t max, std::string &out) {
        for (size_t i = 0; i < part.size() && i < max; i++) {
            char c = part[i];
            char u = upper(c);
            if (!valid_char(static_cast<unsigned char>(u)) && u != '?' && u != '*') return false;
            out += keep_case ? c : u;
        }
        return true;
    };
    std::string out;
    if (!take(base, 8, out)) return "";
    if (!ext.empty()) {
        out += '.';
        if (!take(ext, 3, out)) return "";
    }
    return out;
}

AliasParts alias_parts(std::string_view host)
{
    std::string_view stem = host;
    while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
    size_t dot = stem.rfind('.');
    std::string_view base = stem.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : stem.substr(dot + 1);
    AliasParts parts;
    auto take = [](std::string_view from, size_t max, std::string &to) {
        for (char c : from) {
            if (to.size() == max) break;
            if (valid_host_char(static_cast<unsigned char>(c))) to += upper(c);
        }
    };
    take(base, 5, parts.base);
    take(ext, 3, parts.ext);
    parts.hash = name_hash(host);
    parts.wide_hash = wide_name_hash(host);
    return parts;
}

std::string fcb_form(std::string_view name)
{
    std::string out(11, ' ');
    if (name == "." || name == "..") {
        out.replace(0, name.size(), name);
        return out;
    }
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    auto place = [&out](std::string_view part, size_t at, size_t width) {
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
    return out;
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
    return s.find_first_of("?*") != std::string_view::npos;
}

}  // namespace dos_names
