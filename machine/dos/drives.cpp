#include "drives.h"

#include "../drives/open.h"
#include "../start/machine.h"
#include "names.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dos_drives {
namespace {

struct Table {
    Drive drives[26];
    int current = 2;
};

Table &table()
{
    static Table t;
    return t;
}

std::string real_path(const std::string &p)
{
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf) == nullptr) return "";
    return buf;
}

bool map_drive(char letter, const std::string &dir, const std::string &start)
{
    bool url = dos_kind::names_url(dir);
    std::string host = url || dir.empty() || dir[0] == '/' ? dir : start + "/" + dir;
    std::string why;
    bool fatal = false;
    std::unique_ptr<dos_kind::Drive> kind = dos_kind::open_drive(letter, host, &why, &fatal);
    if (!kind) {
        if (url) {
            std::fprintf(stderr, "qtools: drive %c: %s\n", letter, why.c_str());
        } else {
            std::fprintf(stderr, "qtools: drive %c: %s: %s\n", letter, host.c_str(), why.c_str());
        }
        if (fatal) machine::terminate(2);
        return false;
    }
    Drive &d = table().drives[letter - 'A'];
    d.letter = letter;
    d.kind = std::move(kind);
    d.cwd.clear();
    return true;
}

// Splits a typed path at '\' and '/'.
std::vector<std::string> split(const char *p)
{
    std::vector<std::string> parts;
    std::string cur;
    for (; *p != '\0'; p++) {
        if (*p == '\\' || *p == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    parts.push_back(cur);
    return parts;
}

}  // namespace

Drive *drive(int number)
{
    if (number < 0 || number >= 26) return nullptr;
    Drive &d = table().drives[number];
    return d.kind ? &d : nullptr;
}

int current()
{
    return table().current;
}

std::string join(const std::vector<std::string> &names)
{
    std::string s;
    for (size_t i = 0; i < names.size(); i++) {
        if (i > 0) s += '\\';
        s += names[i];
    }
    return s;
}

namespace {

const char *last_separator(const char *p)
{
    const char *back = std::strrchr(p, '\\');
    const char *slash = std::strrchr(p, '/');
    return back == nullptr ? slash : slash == nullptr ? back : back > slash ? back : slash;
}

}  // namespace

namespace {

bool is_dot(std::string_view s)
{
    return s.size() == 1 && s[0] == '.';
}

bool is_dot_dot(std::string_view s)
{
    return s.size() == 2 && s[0] == '.' && s[1] == '.';
}

// Numbers each taking apart of a directory that a drive keeps, across every
// drive and every start of the drive table, so that no two are confused.
uint64_t next_parsed_gen()
{
    static uint64_t gen = 0;
    return ++gen;
}

}  // namespace

dos::Status resolve(const char *text, Path *out)
{
    int number = table().current;
    const char *p = text;
    if (p[0] != '\0' && p[1] == ':') {
        char letter = p[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        if (letter < 'A' || letter > 'Z') return dos::INVALID_DRIVE;
        number = letter - 'A';
        p += 2;
    }
    Drive *d = drive(number);
    if (d == nullptr) return dos::INVALID_DRIVE;

    // The directory is built where the caller keeps it: a caller that takes
    // apart one path after another in the same record reuses its storage,
    // and where it holds the drive's parsed directory already, that too.
    std::vector<std::string> &dir = out->dir;
    bool dir_kept = out->dir_of == d && out->dir_gen == d->parsed_gen;
    out->dir_of = nullptr;
    bool as_parsed = false;  // dir is the drive's parsed directory
    std::string_view last;
    std::vector<std::string> parts;
    const char *sep = last_separator(p);
    bool absolute = p[0] == '\\' || p[0] == '/';
    size_t dir_len = sep == nullptr ? 0 : static_cast<size_t>(sep - p) + 1;
    if (sep != nullptr && d->parsed && d->parsed_text.size() == dir_len &&
        std::memcmp(d->parsed_text.data(), p, dir_len) == 0) {
        if (!dir_kept) dir = d->parsed_dir;
        as_parsed = true;
        last = sep + 1;
    } else {
        parts = split(p);
        size_t first = 0;
        if (parts.size() > 1 && parts[0].empty()) {
            first = 1;  // "\..." starts at the root
            dir.clear();
        } else if (d->cwd_lost) {
            return dos::PATH_NOT_FOUND;
        } else {
            dir = d->cwd;
        }
        for (size_t i = first; i + 1 < parts.size(); i++) {
            const std::string &part = parts[i];
            if (part.empty() || is_dot(part)) continue;
            if (is_dot_dot(part)) {
                if (dir.empty()) return dos::PATH_NOT_FOUND;  // the root has no parent
                dir.pop_back();
                continue;
            }
            std::string cut = dos_names::cut_component(part);
            if (cut.empty() || dos_names::has_wildcard(cut)) return dos::PATH_NOT_FOUND;
            dir.push_back(cut);
        }
        last = parts.back();
        if (sep != nullptr && (absolute || !d->cwd_lost)) {
            d->parsed = true;
            d->parsed_text.assign(p, dir_len);
            d->parsed_dir = dir;
            d->parsed_gen = next_parsed_gen();
            as_parsed = true;
        }
    }
    if (is_dot_dot(last)) {
        if (dir.empty()) return dos::PATH_NOT_FOUND;
        dir.pop_back();
    }
    if (is_dot(last) || is_dot_dot(last)) {
        as_parsed = false;
        if (dir.empty()) {
            out->last.clear();
        } else {
            out->last = dir.back();
            dir.pop_back();
        }
        out->set_typed(out->last.data(), out->last.size());
    } else if (!last.empty()) {
        // The cut looks at the same characters whatever their case: the
        // upper-case form is the typed one upper-cased. Cut in place and kept
        // in the caller's record: every file a tool names passes here.
        char cut[12];
        size_t n = dos_names::cut_component_into(last, true, cut);
        if (n == 0) return dos::PATH_NOT_FOUND;
        out->set_typed(cut, n);
        for (size_t i = 0; i < n; i++) {
            if (cut[i] >= 'a' && cut[i] <= 'z') cut[i] = static_cast<char>(cut[i] - 32);
        }
        out->last.assign(cut, n);
    } else {
        out->last.clear();
        out->last_typed_len = 0;
    }
    out->drive = d;
    if (as_parsed) {
        out->dir_of = d;
        out->dir_gen = d->parsed_gen;
    }
    return dos::OK;
}

dos::Status resolve_dir(const char *text, Path *out)
{
    dos::Status st = resolve(text, out);
    if (st != dos::OK) return st;
    std::vector<std::string> names = out->dir;
    if (!out->last.empty()) names.push_back(out->last);
    st = out->drive->kind->check_dir(names);
    if (st != dos::OK) return st;
    out->dir = std::move(names);
    out->dir_of = nullptr;
    out->last.clear();
    out->last_typed_len = 0;
    return dos::OK;
}

}  // namespace dos_drives

namespace machine {

namespace {

// A host path with "." and ".." taken out and its slashes single, read as
// text alone: what an entry that cannot be opened would have been.
std::string lexical(const std::string &path)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string &part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool holds(const std::string &root, const std::string &here)
{
    return here == root || (here.compare(0, root.size(), root) == 0 &&
                            (root == "/" || here[root.size()] == '/'));
}

}  // namespace

// Maps the drives from QTOOLS_DRIVES ("C=/srv/dos;D=/mnt/stick"), or drive C:
// at the starting directory, and makes current the drive whose root holds
// the starting directory, the deepest root winning, else the first named.
// Which drive is current is decided over every entry, those that could not
// be opened too: when that drive is one of them the program does not start,
// for its relative names would otherwise act on some other drive. Any other
// drive that could not be opened keeps its letter unmapped, so every name on
// it answers 15.
bool start_drives()
{
    using namespace dos_drives;
    Table &t = table();
    for (Drive &d : t.drives) d = Drive{};
    char buf[PATH_MAX];
    bool start_known = getcwd(buf, sizeof buf) != nullptr;
    std::string start = start_known ? buf : ".";
    std::string spec = std::getenv("QTOOLS_DRIVES") ? std::getenv("QTOOLS_DRIVES") : "";
    int first = -1;  // the first letter named, opened or not
    bool named[26] = {};
    bool opened_any = false;
    std::string failed_root[26];  // where an entry that failed would have had its root
    auto named_drive = [&](char letter, const std::string &dir) {
        named[letter - 'A'] = true;
        if (first < 0) first = letter - 'A';
        if (map_drive(letter, dir, start)) {
            opened_any = true;
            return;
        }
        // A URL has no root on the host that could hold the start.
        if (dos_kind::names_url(dir)) return;
        std::string host = dir.empty() || dir[0] == '/' ? dir : start + "/" + dir;
        std::string real = real_path(host);
        if (!host.empty()) failed_root[letter - 'A'] = real.empty() ? lexical(host) : real;
    };
    if (spec.empty()) {
        named_drive('C', start);
    } else {
        size_t pos = 0;
        while (pos <= spec.size()) {
            size_t semi = spec.find(';', pos);
            if (semi == std::string::npos) semi = spec.size();
            std::string item = spec.substr(pos, semi - pos);
            pos = semi + 1;
            if (item.empty()) continue;
            char letter = item[0];
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
            // An entry that cannot be read may have named the drive that
            // would be current; going on without it could act on another.
            if (item.size() < 2 || item[1] != '=' || letter < 'A' || letter > 'Z') {
                std::fprintf(stderr, "qtools: QTOOLS_DRIVES: cannot read \"%s\"\n", item.c_str());
                return false;
            }
            // Which of two mappings the user meant cannot be known; taking
            // either would act on a disk the user may not have meant.
            if (named[letter - 'A']) {
                std::fprintf(stderr, "qtools: QTOOLS_DRIVES: drive %c: is given twice\n", letter);
                return false;
            }
            named_drive(letter, item.substr(2));
        }
    }
    if (!opened_any) {
        std::fprintf(stderr, "qtools: no drive to run on\n");
        return false;
    }

    // The kinds say where on the host their roots lie; an image lies nowhere.
    // What getcwd answers is already the real path (no links, no "." or
    // ".."): resolving it again would read every directory on the way. With
    // no QTOOLS_DRIVES the one drive's root is that very directory.
    bool start_real = start_known && start[0] == '/';
    std::string here = start_real ? start : real_path(start);
    if (here.empty() && start[0] == '/') here = lexical(start);
    size_t best = 0;
    int holder = -1;
    std::string holder_root;
    if (spec.empty() && start_real && t.drives['C' - 'A'].kind) {
        holder = 'C' - 'A';
        holder_root = here;
    } else {
        for (int i = 0; i < 26; i++) {
            const Drive &d = t.drives[i];
            std::string r = d.kind ? d.kind->host_root() : failed_root[i];
            if (!r.empty() && holds(r, here) && (holder < 0 || r.size() > best)) {
                holder = i;
                best = r.size();
                holder_root = r;
            }
        }
    }
    int current = holder >= 0 ? holder : first;
    if (!t.drives[current].kind) {
        std::fprintf(stderr, "qtools: drive %c: would be the current drive but cannot be opened\n",
                     'A' + current);
        return false;
    }
    t.current = current;
    if (holder < 0) return true;
    Drive &d = t.drives[holder];
    std::string rel = here.substr(holder_root == "/" ? 1 : holder_root.size());
    std::vector<std::string> names;
    // A directory DOS cannot name is no reason to act on another one: the
    // drive is left without a current directory instead of at its root.
    if (!d.kind->dos_names_of(rel, &names)) {
        std::fprintf(stderr, "qtools: %s has no DOS name; drive %c: has no current directory\n",
                     here.c_str(), d.letter);
        d.cwd_lost = true;
    } else if (join(names).size() > MAX_DOS_PATH) {
        std::fprintf(stderr,
                     "qtools: %s is too deep for DOS; drive %c: has no current directory\n",
                     here.c_str(), d.letter);
        d.cwd_lost = true;
    } else {
        d.cwd = std::move(names);
    }
    return true;
}

}  // namespace machine
