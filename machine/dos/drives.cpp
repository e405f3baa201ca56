#include "drives.h"

#include "../fat/drive.h"
#include "../start/machine.h"
#include "host/drive.h"
#include "names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// An image file or block device is a FAT drive; anything else must be a
// host directory.
bool map_image(char letter, const std::string &path)
{
    std::string why;
    bool fatal = false;
    std::unique_ptr<dos_kind::Drive> kind = fat::open_drive(path, &why, &fatal);
    if (!kind) {
        std::fprintf(stderr, "qtools: drive %c: %s: %s\n", letter, path.c_str(), why.c_str());
        if (fatal) machine::terminate(2);
        return false;
    }
    Drive &d = table().drives[letter - 'A'];
    d.letter = letter;
    d.kind = std::move(kind);
    d.host_root.clear();
    d.root.reset();
    d.cwd.clear();
    return true;
}

bool map_drive(char letter, const std::string &dir, const std::string &start)
{
    std::string host = dir.empty() || dir[0] == '/' ? dir : start + "/" + dir;
    if (fat::names_image(host)) return map_image(letter, host);
    int fd = open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "qtools: drive %c: %s: %s\n", letter, host.c_str(), std::strerror(errno));
        return false;
    }
    Drive &d = table().drives[letter - 'A'];
    d.letter = letter;
    d.host_root = real_path(host);
    d.root.reset(fd);
    d.cwd.clear();
    d.kind = dos_host::make_drive(&d);
    return true;
}

// The DOS names of a host path below a drive's root, or false when some
// component has no DOS view.
bool dos_names_of(const Drive &d, const std::string &rel, std::vector<std::string> *out)
{
    UniqueFd cur(dup(d.root.get()));
    size_t pos = 0;
    while (pos < rel.size()) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        std::string host = rel.substr(pos, slash - pos);
        pos = slash + 1;
        if (host.empty()) continue;
        auto listing = dos_listing::read(cur.get(), false);
        if (!listing) return false;
        const dos_listing::Entry *found = nullptr;
        for (const auto &e : listing->entries) {
            if (e.host_name == host && e.is_dir) found = &e;
        }
        if (found == nullptr) return false;
        out->push_back(found->dos_name);
        UniqueFd next(openat(cur.get(), host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return false;
        cur = std::move(next);
    }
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

// The directory resolved last, with the descriptors of the directories on
// its way down. A run that works on the files of one directory resolves it
// once, and a walk that goes on to the next directory resolves only what
// differs: while none of the directories kept has changed (their change
// times move with every entry added, removed or renamed in them), the path
// still leads where it led.
struct LastDir {
    char letter = 0;
    std::vector<std::string> names;
    std::vector<std::shared_ptr<const UniqueFd>> chain;  // the root, then one per name
    std::vector<timespec> ctimes;  // of every directory of the chain but the last
    std::vector<time_t> mtimes;    // of the same, as they were found unchanged
};

LastDir &last_dir()
{
    static LastDir l;
    return l;
}

// How many of the names the last chain still resolves: those it shares
// with `names`, up to the first directory on the way that has changed.
size_t still_valid(LastDir &l, char letter, const std::vector<std::string> &names)
{
    if (l.letter != letter || l.chain.size() != l.names.size() + 1) return 0;
    size_t shared = 0;
    while (shared < names.size() && shared < l.names.size() && names[shared] == l.names[shared])
        shared++;
    for (size_t i = 0; i < shared; i++) {
        struct stat st;
        if (fstat(l.chain[i]->get(), &st) != 0) return i;
        if (st.st_ctim.tv_sec != l.ctimes[i].tv_sec || st.st_ctim.tv_nsec != l.ctimes[i].tv_nsec)
            return i;
        l.mtimes[i] = st.st_mtim.tv_sec;
    }
    return shared;
}

}  // namespace

dos::Status open_dir(const Drive &d, const std::vector<std::string> &names,
                     std::shared_ptr<const UniqueFd> *out, time_t *parent_mtime)
{
    LastDir &l = last_dir();
    size_t kept = still_valid(l, d.letter, names);
    if (l.letter != d.letter || l.chain.empty()) {
        l = LastDir{};
        l.letter = d.letter;
        auto root = std::make_shared<UniqueFd>(dup(d.root.get()));
        if (!*root) {
            l = LastDir{};
            return dos::PATH_NOT_FOUND;
        }
        l.chain.push_back(std::move(root));
    }
    l.chain.resize(kept + 1);
    l.ctimes.resize(kept);
    l.mtimes.resize(kept);
    l.names.resize(kept);
    for (size_t i = kept; i < names.size(); i++) {
        int cur = l.chain.back()->get();
        std::shared_ptr<const dos_listing::Listing> keep;
        const dos_listing::Entry *e = dos_listing::lookup(cur, names[i], &keep);
        if (e == nullptr || !e->is_dir) return dos::PATH_NOT_FOUND;
        // Opened for reading, so that its listing is read through this same
        // descriptor; a directory that may be entered but not read still
        // opens, for the files in it that DOS names directly.
        constexpr int kDir = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = openat(cur, e->host_name.c_str(), O_RDONLY | kDir);
        if (fd < 0 && errno == EACCES) fd = openat(cur, e->host_name.c_str(), O_PATH | kDir);
        // Not even named: the directory above may be listed but not searched.
        if (fd < 0 && errno == EACCES) dos_listing::report_unreadable(cur, errno);
        auto next = std::make_shared<UniqueFd>(fd);
        if (!*next) return dos::PATH_NOT_FOUND;
        l.ctimes.push_back(keep->ctime);
        l.mtimes.push_back(keep->mtime);
        l.chain.push_back(std::move(next));
        l.names.push_back(names[i]);
    }
    *out = l.chain.back();
    if (parent_mtime != nullptr && !l.mtimes.empty()) *parent_mtime = l.mtimes.back();
    return dos::OK;
}

dos::Status open_dir(const Drive &d, const std::vector<std::string> &names, UniqueFd *out)
{
    std::shared_ptr<const UniqueFd> shared;
    dos::Status st = open_dir(d, names, &shared, nullptr);
    if (st != dos::OK) return st;
    out->reset(dup(shared->get()));
    return *out ? dos::OK : dos::PATH_NOT_FOUND;
}

namespace {

// The directory part of the absolute path parsed last. A tool names the
// files of one directory one after the other by their full paths: the
// directory's names are taken apart once.
struct ParsedDir {
    int number = -1;
    std::string text;  // up to and with the last '\\' or '/'
    std::vector<std::string> dir;
};

ParsedDir &parsed_dir()
{
    static ParsedDir p;
    return p;
}

const char *last_separator(const char *p)
{
    const char *at = nullptr;
    for (; *p != '\0'; p++) {
        if (*p == '\\' || *p == '/') at = p;
    }
    return at;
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

    std::vector<std::string> dir;
    std::string last;
    const char *sep = last_separator(p);
    bool absolute = p[0] == '\\' || p[0] == '/';
    ParsedDir &cached = parsed_dir();
    size_t dir_len = sep == nullptr ? 0 : static_cast<size_t>(sep - p) + 1;
    if (absolute && cached.number == number && cached.text.size() == dir_len &&
        std::memcmp(cached.text.data(), p, dir_len) == 0) {
        dir = cached.dir;
        last = sep + 1;
    } else {
        std::vector<std::string> parts = split(p);
        size_t first = 0;
        if (parts.size() > 1 && parts[0].empty()) {
            first = 1;  // "\..." starts at the root
        } else if (d->cwd_lost) {
            return dos::PATH_NOT_FOUND;
        } else {
            dir = d->cwd;
        }
        for (size_t i = first; i + 1 < parts.size(); i++) {
            const std::string &part = parts[i];
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (dir.empty()) return dos::PATH_NOT_FOUND;  // the root has no parent
                dir.pop_back();
                continue;
            }
            std::string cut = dos_names::cut_component(part);
            if (cut.empty() || dos_names::has_wildcard(cut)) return dos::PATH_NOT_FOUND;
            dir.push_back(cut);
        }
        last = parts.back();
        if (absolute) {
            cached.number = number;
            cached.text.assign(p, dir_len);
            cached.dir = dir;
        }
    }
    if (last == "..") {
        if (dir.empty()) return dos::PATH_NOT_FOUND;
        dir.pop_back();
    }
    if (last == "." || last == "..") {
        if (dir.empty()) {
            out->last.clear();
        } else {
            out->last = dir.back();
            dir.pop_back();
        }
        out->last_typed = out->last;
    } else if (!last.empty()) {
        out->last = dos_names::cut_component(last);
        out->last_typed = dos_names::cut_component(last, true);
        if (out->last.empty()) return dos::PATH_NOT_FOUND;
    } else {
        out->last.clear();
        out->last_typed.clear();
    }
    out->drive = d;
    out->dir = std::move(dir);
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
    out->last.clear();
    out->last_typed.clear();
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
    last_dir() = LastDir{};
    parsed_dir() = ParsedDir{};
    for (Drive &d : t.drives) {
        d.kind.reset();
        d.root.reset();
        d.host_root.clear();
        d.cwd.clear();
        d.cwd_lost = false;
    }
    char buf[PATH_MAX];
    std::string start = getcwd(buf, sizeof buf) ? buf : ".";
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

    std::string here = real_path(start);
    if (here.empty() && start[0] == '/') here = lexical(start);
    size_t best = 0;
    int holder = -1;
    for (int i = 0; i < 26; i++) {
        const Drive &d = t.drives[i];
        const std::string &r = d.root && !d.host_root.empty() ? d.host_root : failed_root[i];
        if (!r.empty() && holds(r, here) && (holder < 0 || r.size() > best)) {
            holder = i;
            best = r.size();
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
    std::string rel = here.substr(d.host_root == "/" ? 1 : d.host_root.size());
    std::vector<std::string> names;
    // A directory DOS cannot name is no reason to act on another one: the
    // drive is left without a current directory instead of at its root.
    if (!dos_names_of(d, rel, &names)) {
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
