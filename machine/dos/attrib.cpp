/*
 * Keeps a file's DOS attribute byte on the host, in an extended attribute beside the permission
 * bits. Reading runs from read_stored through parse to of, which merges the stored byte with the
 * write bit, the file type and the leading-dot rule. Writing goes through set or, for a file just
 * created, set_created; both read the old value first, so that encode can carry its creation time
 * over. READONLY lives in both places, and both writers store the attribute before they touch the
 * permission bits.
 */
#include "attrib.h"

#include "fd.h"
#include "xattr.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dos_attrib {
namespace {

const char kName[] = "user.DOSATTRIB";
constexpr uint32_t kValidAttrib = 0x01;
constexpr uint32_t kValidCreateTime = 0x10;

uint16_t u16(const std::string &v, size_t at)
{
    // The low byte comes first; the uint8_t casts keep a char of 0x80 or more from sign-extending.
    // No length is checked here: parse_blob tests its offsets before reading.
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

bool parse_hex(const std::string &text, uint8_t *attr)
{
    const char *s = text.c_str();
    if (std::strncmp(s, "0x", 2) != 0 && std::strncmp(s, "0X", 2) != 0) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(s + 2, &end, 16);
    // Fails when no number follows the prefix. Text after the digits is ignored, and 0x120 keeps
    // only its low byte, 0x20.
    if (end == s + 2) return false;
    *attr = static_cast<uint8_t>(v & 0xFF);
    return true;
}

// The NDR form: the hex text with its NUL, padded to 2; the version; the
// union's level (the version again); the info record aligned to 4. Versions
// 1 to 5 differ in where the attribute and the creation time stand.
bool parse_blob(const std::string &v, size_t at, Stored *out)
{
    if (at + 4 > v.size()) return false;
    uint16_t version = u16(v, at);
    uint16_t level = u16(v, at + 2);
    if (version != level || version < 1 || version > 5) return false;
    // For "0x20" the NUL is at 4, the version at 6 and the level at 8, so the record starts at
    // align(10, 4) = 12; version 5 then has its mask at 12, the attribute at 16 and the time at
    // 20.
    size_t info = align(at + 4, 4);
    size_t attr_at = version == 1 ? info : info + 4;
    size_t create_at = 0;
    switch (version) {
    case 1: create_at = info + 24; break;
    case 2:
    case 3: create_at = info + 28; break;
    case 4: create_at = info + 16; break;
    case 5: create_at = info + 8; break;
    }
    if (attr_at + 4 > v.size()) return false;
    // Versions 1 and 2 are read without a mask, as if both fields were valid.
    uint32_t valid = version >= 3 ? u32(v, info) : kValidAttrib | kValidCreateTime;
    if (valid & kValidAttrib) out->attr = static_cast<uint8_t>(u32(v, attr_at) & 0xFF);
    // Set even when the mask leaves the attribute out: parse then falls back to the hex text, yet
    // encode still writes the long form.
    out->has_blob = true;
    if ((valid & kValidCreateTime) && create_at + 8 <= v.size()) {
        out->create_time = u64(v, create_at);
        out->has_create_time = out->create_time != 0;
    }
    return (valid & kValidAttrib) != 0;
}

// Changes the permission bits of a regular file without following a link
// that may have taken its place.
int chmod_entry(int dirfd, const std::string &name, mode_t mode)
{
    constexpr long kFchmodat2 = 452;
    static bool have_fchmodat2 = true;
    if (have_fchmodat2) {
        long r = syscall(kFchmodat2, dirfd, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
        if (r == 0) return 0;
        if (errno != ENOSYS) return errno;
        have_fchmodat2 = false;
    }
    // O_PATH with O_NOFOLLOW opens a link as itself, so the S_ISREG test turns it away. fchmod
    // refuses such a descriptor, hence chmod by its /proc name, which stays tied to the entry just
    // tested.
    UniqueFd fd(openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return EPERM;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
    return chmod(path, mode) == 0 ? 0 : errno;
}

mode_t with_readonly(mode_t mode, bool readonly)
{
    // Drops the file type bits. 0664 made read-only is 0444, and made writable again is 0644: only
    // the owner's write bit comes back.
    mode &= 07777;
    return readonly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
}

}  // namespace

Stored parse(const std::string &value)
{
    Stored out;
    size_t nul = value.find('\0');
    std::string hex = value.substr(0, nul);
    uint8_t hex_attr = 0;
    bool hex_ok = parse_hex(hex, &hex_attr);
    if (nul != std::string::npos && nul + 1 < value.size() &&
        parse_blob(value, align(nul + 1, 2), &out)) {
        out.present = true;
        return out;
    }
    if (hex_ok) {
        out.present = true;
        out.attr = hex_attr;
    }
    return out;
}

std::string encode(uint8_t attr, const Stored &before)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", attr & STORED);
    std::string v = hex;
    // A value that held no blob is rewritten as hex text alone.
    if (!before.has_blob) return v;
    v += '\0';
    if (v.size() % 2) v += '\0';
    put16(v, 5);
    put16(v, 5);
    while (v.size() % 4) v += '\0';
    put32(v, kValidAttrib | (before.has_create_time ? kValidCreateTime : 0));
    put32(v, attr & STORED);
    put32(v, static_cast<uint32_t>(before.create_time));
    put32(v, static_cast<uint32_t>(before.create_time >> 32));
    return v;
}

Stored read_stored(int dirfd, const std::string &host_name)
{
    std::string value;
    if (!host_xattr::get(dirfd, host_name, kName, &value)) return Stored{};
    return parse(value);
}

uint8_t of(const Stored &stored, const std::string &host_name, const struct stat &st)
{
    uint8_t attr = 0;
    if (stored.present) {
        attr = stored.attr & STORED;
    } else if (!host_name.empty() && host_name[0] == '.') {
        attr = HIDDEN;
    }
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) attr |= READONLY;
    if (S_ISDIR(st.st_mode)) attr |= DIRECTORY;
    return attr;
}

dos::Status set(int dirfd, const std::string &host_name, const struct stat &st, uint8_t attr)
{
    if (attr & (VOLUME | DIRECTORY)) return dos::ACCESS_DENIED;
    uint8_t want = attr & STORED;
    Stored stored = read_stored(dirfd, host_name);
    uint8_t now = of(stored, host_name, st) & STORED;
    // Equal bytes are not enough: when the permission bits alone supply READONLY, the stored byte
    // still differs and has to be brought into line.
    if (want == now && (!stored.present || (stored.attr & STORED) == want)) return dos::OK;

    uint8_t plain = (!host_name.empty() && host_name[0] == '.') ? HIDDEN : 0;
    // With nothing stored, the attribute is written only if the name rule would give a different
    // answer: clearing HIDDEN on ".profile" must store a 0, while setting it stores nothing.
    bool write_xattr = stored.present ? (stored.attr & STORED) != want
                                      : (want & ~READONLY) != plain;
    if (write_xattr) {
        int err = host_xattr::set(dirfd, host_name, kName, encode(want, stored));
        // A filesystem without user attributes can still keep read-only in
        // the permission bits; anything else it cannot keep is refused.
        if (err != 0 && ((want ^ now) & (HIDDEN | SYSTEM | ARCHIVE))) return dos::ACCESS_DENIED;
    }
    if (S_ISREG(st.st_mode)) {
        mode_t mode = with_readonly(st.st_mode, (want & READONLY) != 0);
        if (mode != (st.st_mode & 07777) && chmod_entry(dirfd, host_name, mode) != 0)
            return dos::ACCESS_DENIED;
    }
    return dos::OK;
}

void set_created(int dirfd, const std::string &host_name, int fd, uint8_t attr)
{
    Stored stored = read_stored(dirfd, host_name);
    uint8_t want = static_cast<uint8_t>((attr | ARCHIVE) & STORED);
    if (!stored.present || stored.attr != want)
        host_xattr::set(dirfd, host_name, kName, encode(want, stored));
    // Taking the write bits away does not affect a descriptor already open for writing, so the
    // creator can still fill a read-only file.
    if (want & READONLY) {
        struct stat st;
        if (fstat(fd, &st) == 0) fchmod(fd, with_readonly(st.st_mode, true));
    }
}

}  // namespace dos_attrib
