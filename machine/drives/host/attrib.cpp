#include "attrib.h"

#include "../../start/machine.h"
#include "fd.h"
#include "stores/native.h"
#include "newer_calls.h"
#include "xattr.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace dos_attrib {
namespace {

const char kName[] = "user.DOSATTRIB";
constexpr uint32_t kValidAttrib = 0x01;
constexpr uint32_t kValidCreateTime = 0x10;

uint16_t u16(const std::string &v, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(v[at]) | static_cast<uint8_t>(v[at + 1]) << 8);
}

uint32_t u32(const std::string &v, size_t at)
{
    return static_cast<uint32_t>(u16(v, at)) | static_cast<uint32_t>(u16(v, at + 2)) << 16;
}

uint64_t u64(const std::string &v, size_t at)
{
    return static_cast<uint64_t>(u32(v, at)) | static_cast<uint64_t>(u32(v, at + 4)) << 32;
}

void put16(std::string &v, uint16_t x)
{
    v += static_cast<char>(x & 0xFF);
    v += static_cast<char>(x >> 8);
}

void put32(std::string &v, uint32_t x)
{
    put16(v, static_cast<uint16_t>(x & 0xFFFF));
    put16(v, static_cast<uint16_t>(x >> 16));
}

size_t align(size_t at, size_t to)
{
    return (at + to - 1) / to * to;
}

// Samba reads the text as strtoul reads base 16: blanks, an optional "0x",
// and the digits up to the first that is not one. Without a digit (the 0 of
// "0x" counts) there is no attribute in it.
bool parse_hex(const std::string &text, uint32_t *attr)
{
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return false;
    size_t digits = 0;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        i += 2;
        digits = 1;
    }
    uint32_t v = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); i++, digits++) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    *attr = v;
    return digits > 0;
}

// Where each version of the NDR info record keeps the attribute word and the
// creation time, and how long the record is at least (Samba reads no shorter
// one; version 2 ends in a name with its NUL).
struct Layout {
    size_t attr_at, create_at, size;
};
const Layout kLayouts[] = {{0, 0, 0}, {0, 24, 40}, {4, 28, 53}, {4, 28, 44}, {4, 16, 24}, {4, 8, 16}};

// The NDR form: the hex text with its NUL, padded to 2; the version; the
// union's level (the version again); the info record aligned to 4.
bool parse_blob(const std::string &v, size_t at, Stored *out)
{
    if (at + 4 > v.size()) return false;
    uint16_t version = u16(v, at);
    uint16_t level = u16(v, at + 2);
    if (version != level || version < 1 || version > 5) return false;
    size_t info = align(at + 4, 4);
    const Layout &layout = kLayouts[version];
    if (info + layout.size > v.size()) return false;
    if (version == 2 && v.find('\0', info + layout.size - 1) == std::string::npos) return false;
    // Samba takes the attribute word whatever the valid flags say, and the
    // creation time only where they say it is there; version 2 has no
    // flags and Samba ignores its time, so a rewrite does not carry it on.
    out->attr = u32(v, info + layout.attr_at);
    out->has_blob = true;
    bool timed = version == 1 || (version >= 3 && (u32(v, info) & kValidCreateTime));
    if (timed) {
        out->create_time = u64(v, info + layout.create_at);
        out->has_create_time = out->create_time != 0;
    }
    return true;
}

bool dot_name(const char *host_name)
{
    return host_name[0] == '.';
}

// Changes the permission bits of a regular file without following a link
// that may have taken its place.
int chmod_entry(int dirfd, const std::string &name, mode_t mode)
{
    constexpr long kFchmodat2 = 452;
    static newer_calls::Choice choice;
    if (choice != newer_calls::Choice::OLDER) {
        long r = syscall(kFchmodat2, dirfd, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
        if (newer_calls::answered(&choice, r)) return r == 0 ? 0 : errno;
    }
    UniqueFd fd(openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return EPERM;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
    return chmod(path, mode) == 0 ? 0 : errno;
}

mode_t with_readonly(mode_t mode, bool readonly)
{
    mode &= 07777;
    return readonly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
}

// Where the filesystem keeps no user attributes, read-only is the owner's
// write bit, as on a Linux FAT mount, and nothing else can be kept.
dos_codes::Status set_in_mode(int dirfd, const std::string &host_name, const struct stat &st,
                        uint8_t change, uint8_t want)
{
    if ((change & ~ATTR_READONLY) || !S_ISREG(st.st_mode)) return dos_codes::ACCESS_DENIED;
    mode_t mode = with_readonly(st.st_mode, (want & ATTR_READONLY) != 0);
    return chmod_entry(dirfd, host_name, mode) == 0 ? dos_codes::OK : dos_codes::ACCESS_DENIED;
}

// The value nearly every file holds, "0x" and up to eight hex digits (with
// the NUL some writers end it with, or without), read in one pass: false
// for any other form, which goes the long way.
bool parse_short_hex(const char *value, size_t size, Stored *out)
{
    size_t n = size;
    if (n > 0 && value[n - 1] == '\0') n--;
    if (n < 3 || n > 10 || value[0] != '0' || value[1] != 'x') return false;
    uint32_t v = 0;
    for (size_t i = 2; i < n; i++) {
        char c = value[i];
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = v << 4 | d;
    }
    *out = Stored{};
    out->present = true;
    out->attr = v;
    return true;
}

}  // namespace

Stored parse(const std::string &value)
{
    Stored out;
    if (parse_short_hex(value.data(), value.size(), &out)) return out;
    size_t nul = value.find('\0');
    if (nul != std::string::npos && nul + 1 < value.size()) {
        // Behind the text's NUL Samba reads a binary form or nothing at all.
        out.present = parse_blob(value, align(nul + 1, 2), &out);
    } else {
        out.present = parse_hex(value.substr(0, nul), &out.attr);
    }
    if (!out.present) out = Stored{};
    out.unreadable = !out.present;
    return out;
}

namespace {

// "0x%x", by hand: it is written for every file a run changes. Its length.
size_t hex_text(uint32_t attr, char text[10])
{
    size_t n = 1;
    for (uint32_t rest = attr >> 4; rest != 0; rest >>= 4) n++;
    text[0] = '0';
    text[1] = 'x';
    for (size_t i = n; i > 0; i--, attr >>= 4) text[1 + i] = "0123456789abcdef"[attr & 0xF];
    return 2 + n;
}

}  // namespace

std::string encode(uint32_t attr, const Stored &before)
{
    char text[10];
    std::string v(text, hex_text(attr, text));
    if (!before.has_blob) return v;
    v += '\0';
    if (v.size() % 2) v += '\0';
    put16(v, 5);
    put16(v, 5);
    while (v.size() % 4) v += '\0';
    uint64_t create_time = before.has_create_time ? before.create_time : 0;
    put32(v, kValidAttrib | (before.has_create_time ? kValidCreateTime : 0));
    put32(v, attr);
    put32(v, static_cast<uint32_t>(create_time));
    put32(v, static_cast<uint32_t>(create_time >> 32));
    return v;
}

namespace {
Stored read_stored_at(attr_store::Kind kind, int dirfd, const char *host_name);
}  // namespace

Stored read_stored(int dirfd, const std::string &host_name)
{
    return read_stored_in(attr_store::of_dir(dirfd), dirfd, host_name);
}

Stored read_stored_in_dir(int dirfd, dev_t dir_dev, const char *host_name)
{
    return read_stored_at(attr_store::of_dir(dirfd, dir_dev), dirfd, host_name);
}

namespace {

Stored read_stored_at(attr_store::Kind kind, int dirfd, const char *host_name)
{
    if (kind != attr_store::Kind::SAMBA) return attr_store::read(kind, dirfd, host_name);
    // Read where it lies: the short hex text of nearly every file is taken
    // from there, with no string made for it.
    char small[256];
    long n = host_xattr::get_first(dirfd, host_name, kName, small, sizeof small);
    Stored out;
    std::string value;
    int err = 0;
    if (n >= 0) {
        if (parse_short_hex(small, static_cast<size_t>(n), &out)) return out;
        value.assign(small, static_cast<size_t>(n));
    } else {
        err = host_xattr::get_rest(dirfd, host_name, kName, &value);
    }
    if (err == 0) return parse(value);
    if (err == ENOTSUP)
        out.unsupported = true;
    else if (err != ENODATA)
        out.unreadable = true;
    return out;
}

}  // namespace

Stored read_stored_in(attr_store::Kind kind, int dirfd, const std::string &host_name)
{
    return read_stored_at(kind, dirfd, host_name.c_str());
}

Stored read_stored(int dirfd, const std::string &host_name, const struct stat &st)
{
    return read_stored(dirfd, host_name.c_str(), st);
}

Stored read_stored(int dirfd, const char *host_name, const struct stat &st)
{
    return read_stored_at(attr_store::of_entry(dirfd, host_name, st), dirfd, host_name);
}

uint8_t of(const Stored &stored, const std::string &host_name, const struct stat &st)
{
    return of(stored, host_name.c_str(), st);
}

uint8_t of(const Stored &stored, const char *host_name, const struct stat &st)
{
    if (stored.store) return attr_store::shown(stored, st);
    uint8_t attr = stored.present ? static_cast<uint8_t>(stored.attr & ATTR_CHANGEABLE) : 0;
    // Samba's default (hide dot files) shows every dot name hidden, whatever
    // is stored.
    if (dot_name(host_name)) attr |= ATTR_HIDDEN;
    // A host chmod a-w shows in DOS, though Samba looks at the stored word alone.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) attr |= ATTR_READONLY;
    if (S_ISDIR(st.st_mode)) attr |= ATTR_DIRECTORY;
    return attr;
}

dos_codes::Status set(int dirfd, const std::string &host_name, const struct stat &st, uint8_t attr)
{
    if (attr & (ATTR_VOLUME | ATTR_DIRECTORY)) return dos_codes::ACCESS_DENIED;
    return set(dirfd, host_name, st, attr, read_stored(dirfd, host_name, st));
}

dos_codes::Status set(int dirfd, const std::string &host_name, const struct stat &st, uint8_t attr,
                const Stored &stored)
{
    return set(dirfd, host_name, st, attr, stored, of(stored, host_name, st));
}

dos_codes::Status set(int dirfd, const std::string &host_name, const struct stat &st, uint8_t attr,
                      const Stored &stored, uint8_t shown)
{
    return set(dirfd, host_name.c_str(), st, attr, stored, shown);
}

dos_codes::Status set(int dirfd, const char *host_name, const struct stat &st, uint8_t attr,
                      const Stored &stored, uint8_t shown)
{
    if (attr & (ATTR_VOLUME | ATTR_DIRECTORY)) return dos_codes::ACCESS_DENIED;
    if (stored.store) return attr_store::change(dirfd, host_name, st, attr, stored);
    uint8_t want = attr & ATTR_CHANGEABLE;
    uint8_t change = (shown & ATTR_CHANGEABLE) ^ want;
    if (change == 0) return dos_codes::OK;
    // What another program stored in a form we cannot read is not ours to
    // overwrite.
    if (stored.unreadable) return dos_codes::ACCESS_DENIED;
    // A dot name stays hidden whatever is stored: a change that takes hidden
    // off one could not show, so it is refused rather than reported done.
    if ((change & ATTR_HIDDEN) && dot_name(host_name)) return dos_codes::ACCESS_DENIED;
    if (stored.unsupported) return set_in_mode(dirfd, host_name, st, change, want);

    // Only the bits that change are rewritten: read-only that the mode alone
    // gives stays out of the word, and Windows' bits stay as they were.
    uint32_t value = (stored.attr & ~static_cast<uint32_t>(change)) | (want & change);
    bool write_value = stored.present ? value != stored.attr : value != 0;
    mode_t mode = st.st_mode & 07777;
    bool give_write = (change & ATTR_READONLY) && !(want & ATTR_READONLY) && S_ISREG(st.st_mode) &&
                      !(mode & S_IWUSR);
    // The owner needs write permission to change the stored word, so it is
    // given back first, and taken away again when the word cannot be written.
    // A signal between the two would leave a read-only file writable: they
    // are one step.
    machine::Unbroken whole;
    if (give_write && chmod_entry(dirfd, host_name, mode | S_IWUSR) != 0)
        return dos_codes::ACCESS_DENIED;
    if (write_value) {
        auto how = stored.present ? host_xattr::Replace::REPLACE : host_xattr::Replace::CREATE;
        int err;
        if (stored.has_blob) {
            err = host_xattr::set(dirfd, host_name, kName, encode(value, stored), how);
        } else {
            char text[10];
            err = host_xattr::set(dirfd, host_name, kName, text, hex_text(value, text), how);
        }
        if (err != 0) {
            if (give_write) chmod_entry(dirfd, host_name, mode);
            return dos_codes::ACCESS_DENIED;
        }
    }
    return dos_codes::OK;
}

void set_created(int dirfd, const std::string &host_name, int fd, uint8_t attr)
{
    Stored stored = read_stored(dirfd, host_name);
    if (stored.store) return attr_store::created(dirfd, host_name, fd, attr, stored);
    uint8_t want = static_cast<uint8_t>((attr | ATTR_ARCHIVE) & ATTR_CHANGEABLE);
    if (stored.unsupported) {
        struct stat st;
        if ((want & ATTR_READONLY) && fstat(fd, &st) == 0) fchmod(fd, with_readonly(st.st_mode, true));
        return;
    }
    if (stored.unreadable) return;
    uint32_t value = (stored.attr & ~static_cast<uint32_t>(ATTR_CHANGEABLE)) | want;
    if (stored.present && stored.attr == value) return;
    auto how = stored.present ? host_xattr::Replace::REPLACE : host_xattr::Replace::CREATE;
    host_xattr::set(dirfd, host_name, kName, encode(value, stored), how);
}

}  // namespace dos_attrib
