#include "client.h"

#include <libsmbclient.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace smb {
namespace {

// The library's calls the drive needs. The file calls are taken from the
// context, where the library keeps them, so that nothing depends on its
// older one-context-per-process wrappers.
struct Lib {
    decltype(&smbc_new_context) new_context;
    decltype(&smbc_init_context) init_context;
    decltype(&smbc_setTimeout) set_timeout;
    decltype(&smbc_setDebug) set_debug;
    decltype(&smbc_setOptionDebugToStderr) debug_to_stderr;
    decltype(&smbc_setOptionUseKerberos) use_kerberos;
    decltype(&smbc_setOptionFallbackAfterKerberos) fallback_after_kerberos;
    decltype(&smbc_setOptionUseCCache) use_ccache;
    decltype(&smbc_setOptionNoAutoAnonymousLogin) no_auto_anonymous;
    decltype(&smbc_setFunctionAuthData) set_auth;
    decltype(&smbc_setUser) set_user;
    decltype(&smbc_setLogCallback) set_log;  // optional
    decltype(&smbc_getFunctionOpendir) opendir;
    decltype(&smbc_getFunctionReaddirPlus2) readdirplus2;
    decltype(&smbc_getFunctionClosedir) closedir;
    decltype(&smbc_getFunctionSetxattr) setxattr;
    decltype(&smbc_getFunctionChmod) chmod;
    decltype(&smbc_getFunctionCreat) creat;
    decltype(&smbc_getFunctionOpen) open;
    decltype(&smbc_getFunctionClose) close;
    decltype(&smbc_getFunctionStatVFS) statvfs;
    decltype(&smbc_getFunctionStat) stat;
};

struct State {
    bool tried = false;
    bool ready = false;
    bool fatal = false;
    std::string why;
    Lib lib{};
    SMBCCTX *ctx = nullptr;
    // What the authentication callback hands the library.
    std::string user, password, domain;
    bool from_file = false;
    bool guest = false;
};

State &state()
{
    static State s;
    return s;
}

bool load(Lib &lib)
{
    void *h = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return false;
    auto sym = [h](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
        return fn != nullptr;
    };
    sym(lib.set_log, "smbc_setLogCallback");
    return sym(lib.new_context, "smbc_new_context") && sym(lib.init_context, "smbc_init_context") &&
           sym(lib.set_timeout, "smbc_setTimeout") && sym(lib.set_debug, "smbc_setDebug") &&
           sym(lib.debug_to_stderr, "smbc_setOptionDebugToStderr") &&
           sym(lib.use_kerberos, "smbc_setOptionUseKerberos") &&
           sym(lib.fallback_after_kerberos, "smbc_setOptionFallbackAfterKerberos") &&
           sym(lib.use_ccache, "smbc_setOptionUseCCache") &&
           sym(lib.no_auto_anonymous, "smbc_setOptionNoAutoAnonymousLogin") &&
           sym(lib.set_auth, "smbc_setFunctionAuthData") && sym(lib.set_user, "smbc_setUser") &&
           sym(lib.opendir, "smbc_getFunctionOpendir") &&
           sym(lib.readdirplus2, "smbc_getFunctionReaddirPlus2") &&
           sym(lib.closedir, "smbc_getFunctionClosedir") &&
           sym(lib.setxattr, "smbc_getFunctionSetxattr") && sym(lib.chmod, "smbc_getFunctionChmod") &&
           sym(lib.creat, "smbc_getFunctionCreat") && sym(lib.open, "smbc_getFunctionOpen") && sym(lib.close, "smbc_getFunctionClose") &&
           sym(lib.statvfs, "smbc_getFunctionStatVFS") && sym(lib.stat, "smbc_getFunctionStat");
}

void copy_out(const std::string &s, char *buf, int len)
{
    if (len <= 0) return;
    size_t n = s.size() < static_cast<size_t>(len) - 1 ? s.size() : static_cast<size_t>(len) - 1;
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
}

// The library asks for credentials for every server it logs in to. A user
// named in the URL arrives in `un` and stays unless the file names one.
extern "C" void give_credentials(const char *, const char *, char *wg, int wglen, char *un,
                                 int unlen, char *pw, int pwlen)
{
    State &s = state();
    if (!s.domain.empty()) copy_out(s.domain, wg, wglen);
    if (!s.user.empty()) copy_out(s.user, un, unlen);
    copy_out(s.password, pw, pwlen);
}

extern "C" void quiet_log(void *, int, const char *) {}

// A Kerberos credential cache of the user's: KRB5CCNAME, else the default
// file. Caches that are not files (KEYRING:, KCM:) are taken to hold one;
// the login says otherwise if they do not.
bool have_ticket()
{
    const char *cc = std::getenv("KRB5CCNAME");
    std::string path;
    if (cc != nullptr && *cc != '\0') {
        std::string s = cc;
        if (s.compare(0, 5, "FILE:") == 0) {
            path = s.substr(5);
        } else if (s.find(':') != std::string::npos) {
            return true;
        } else {
            path = s;
        }
    } else {
        path = "/tmp/krb5cc_" + std::to_string(getuid());
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// An authentication file in smbclient's -A form ("username = NAME",
// "password = WORD", "domain = NAME"), refused as ssh refuses a loose key
// when others than its owner may read it.
bool read_auth_file(const char *path, State &s, std::string *why)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::string("QTOOLS_SMB_AUTH: ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = std::string("QTOOLS_SMB_AUTH: ") + path + ": not a regular file";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        *why = std::string("QTOOLS_SMB_AUTH: ") + path +
               " may be read by others than its owner (chmod 600 it)";
        return false;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (key == "username") {
            // smbclient reads "DOMAIN\user" and "user%password" here too.
            size_t pct = value.find('%');
            if (pct != std::string::npos) {
                s.password = value.substr(pct + 1);
                value.resize(pct);
            }
            size_t bs = value.find_first_of("\\/");
            if (bs != std::string::npos) {
                s.domain = value.substr(0, bs);
                value = value.substr(bs + 1);
            }
            s.user = value;
        } else if (key == "password") {
            s.password = value;
        } else if (key == "domain" || key == "workgroup") {
            s.domain = value;
        }
    }
    if (s.user.empty()) {
        *why = std::string("QTOOLS_SMB_AUTH: ") + path + " names no username";
        return false;
    }
    return true;
}

// The library reads its configuration when its first context is made:
// ~/.smb/smb.conf, else the host's smb.conf. A private HOME for that moment,
// whose .smb/smb.conf is QTOOLS_SMB_CONF (when set) or a few lines of the
// tools' own, keeps the host's configuration out of the run.
class PrivateHome {
public:
    bool make(std::string *why)
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                            "/qtools-smb-XXXXXX";
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            *why = std::string("cannot make a private configuration: ") + std::strerror(errno);
            return false;
        }
        dir_ = name.data();
        smb_ = dir_ + "/.smb";
        conf_ = smb_ + "/smb.conf";
        if (mkdir(smb_.c_str(), 0700) != 0) {
            *why = std::string("cannot make a private configuration: ") + std::strerror(errno);
            return false;
        }
        const char *own = std::getenv("QTOOLS_SMB_CONF");
        if (own != nullptr && *own != '\0') {
            char real[PATH_MAX];
            if (realpath(own, real) == nullptr || access(real, R_OK) != 0) {
                *why = std::string("QTOOLS_SMB_CONF: ") + own + ": " + std::strerror(errno);
                return false;
            }
            if (symlink(real, conf_.c_str()) != 0) {
                *why = std::string("cannot make a private configuration: ") + std::strerror(errno);
                return false;
            }
        } else {
            // Names are looked up as the host looks them up (no NetBIOS
            // broadcasts to wait for, no lmhosts of the host's).
            static const char kOwn[] = "[global]\n\tname resolve order = host\n";
            int fd = open(conf_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || write(fd, kOwn, sizeof kOwn - 1) != static_cast<ssize_t>(sizeof kOwn - 1)) {
                if (fd >= 0) ::close(fd);
                *why = std::string("cannot make a private configuration: ") + std::strerror(errno);
                return false;
            }
            ::close(fd);
        }
        const char *home = std::getenv("HOME");
        had_home_ = home != nullptr;
        if (had_home_) old_home_ = home;
        setenv("HOME", dir_.c_str(), 1);
        return true;
    }

    ~PrivateHome()
    {
        if (dir_.empty()) return;
        if (had_home_) {
            setenv("HOME", old_home_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        unlink(conf_.c_str());
        rmdir(smb_.c_str());
        rmdir(dir_.c_str());
    }

private:
    std::string dir_, smb_, conf_, old_home_;
    bool had_home_ = false;
};

bool plain(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string encode(const std::string &name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool parse_url(const std::string &text, Url *out, std::string *why)
{
    const std::string scheme = "smb://";
    if (text.compare(0, scheme.size(), scheme) != 0) {
        *why = "not an smb:// URL";
        return false;
    }
    std::string rest = text.substr(scheme.size());
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    std::string user;
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // The text is not repeated: it holds a password.
        if (user.find(':') != std::string::npos) {
            *why = "a password does not belong in QTOOLS_DRIVES (name a file in QTOOLS_SMB_AUTH)";
            out->shown = "smb://" + authority;
            return false;
        }
    }
    out->shown = "smb://" + (user.empty() ? "" : user + "@") + authority + "/" + path;
    // server, server:port, [v6 address], [v6 address]:port
    std::string host = authority, port;
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
            *why = "the port is no number";
            return false;
        }
    }
    if (host.empty()) {
        *why = "no server named";
        return false;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t s = path.find('/', pos);
        if (s == std::string::npos) s = path.size();
        std::string part = path.substr(pos, s - pos);
        pos = s + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            *why = "\"..\" in a share's path";
            return false;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        *why = "no share named (smb://server/share)";
        return false;
    }
    std::string base = "smb://";
    if (!user.empty()) {
        // "domain;user": the library splits at the ';' before it decodes.
        size_t semi = user.find(';');
        base += semi == std::string::npos
                    ? encode(user)
                    : encode(user.substr(0, semi)) + ";" + encode(user.substr(semi + 1));
        base += "@";
    }
    base += host;
    if (!port.empty()) base += ":" + port;
    for (const std::string &p : parts) base += "/" + encode(p);
    out->base = base;
    return true;
}

dos_codes::Status status_of(int err)
{
    switch (err) {
    case 0: return dos_codes::OK;
    case ENOENT: return dos_codes::FILE_NOT_FOUND;
    case ENOTDIR: return dos_codes::PATH_NOT_FOUND;
    case EBUSY:
    case ETXTBSY: return dos_codes::SHARING_VIOLATION;
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
    case EIO:
    case ENODEV: return dos_codes::NOT_READY;
    default: return dos_codes::ACCESS_DENIED;
    }
}

bool start(std::string *why, bool *fatal)
{
    State &s = state();
    if (s.tried) {
        *why = s.why;
        *fatal = s.fatal;
        return s.ready;
    }
    s.tried = true;
    *fatal = false;
    auto fail = [&](const std::string &reason, bool is_fatal) {
        s.why = reason;
        s.fatal = is_fatal;
        *why = reason;
        *fatal = is_fatal;
        return false;
    };
    if (!load(s.lib)) return fail("libsmbclient.so.0 is not installed (Debian: libsmbclient)", false);

    bool ticket = have_ticket();
    const char *auth = std::getenv("QTOOLS_SMB_AUTH");
    if (auth != nullptr && *auth != '\0') {
        std::string reason;
        if (!read_auth_file(auth, s, &reason)) return fail(reason, true);
        s.from_file = true;
    }
    if (!ticket && !s.from_file) {
        s.guest = true;
        std::fprintf(stderr, "qtools: no Kerberos ticket and no QTOOLS_SMB_AUTH: shares are "
                             "reached as guest\n");
    }

    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    SMBCCTX *ctx;
    {
        PrivateHome home;
        std::string reason;
        if (!home.make(&reason)) return fail(reason, false);
        ctx = s.lib.new_context();
    }
    // The library blocks SIGPIPE for the whole process; the machine already
    // ignores it and answers a closed pipe itself.
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (ctx == nullptr) return fail(std::string("libsmbclient: ") + std::strerror(errno), false);
    s.lib.set_debug(ctx, 0);
    s.lib.debug_to_stderr(ctx, 1);
    if (s.lib.set_log != nullptr) s.lib.set_log(ctx, nullptr, quiet_log);
    s.lib.set_timeout(ctx, 10000);
    s.lib.use_kerberos(ctx, ticket ? 1 : 0);
    s.lib.fallback_after_kerberos(ctx, ticket && s.from_file ? 1 : 0);
    s.lib.use_ccache(ctx, 0);
    s.lib.no_auto_anonymous(ctx, 1);
    s.lib.set_auth(ctx, give_credentials);
    // Where nothing names a user, the library would log in as $USER with an
    // empty password; guest is what the user was told.
    if (s.guest) s.lib.set_user(ctx, "guest");
    if (s.lib.init_context(ctx) == nullptr)
        return fail(std::string("libsmbclient: ") + std::strerror(errno), false);
    s.ctx = ctx;
    s.ready = true;
    return true;
}

namespace {

int failed()
{
    return errno != 0 ? errno : EIO;
}

}  // namespace

int stat_dir(const std::string &url, bool *is_dir)
{
    State &s = state();
    struct stat st;
    errno = 0;
    if (s.lib.stat(s.ctx)(s.ctx, url.c_str(), &st) < 0) return failed();
    *is_dir = S_ISDIR(st.st_mode);
    return 0;
}

int list(const std::string &url, std::vector<ServerEntry> *out)
{
    State &s = state();
    errno = 0;
    SMBCFILE *dir = s.lib.opendir(s.ctx)(s.ctx, url.c_str());
    if (dir == nullptr) return failed();
    auto readdir = s.lib.readdirplus2(s.ctx);
    struct stat st;
    for (;;) {
        errno = 0;
        const libsmb_file_info *fi = readdir(s.ctx, dir, &st);
        if (fi == nullptr) break;
        ServerEntry e;
        e.name = fi->name != nullptr ? fi->name : "";
        if (fi->short_name != nullptr) e.short_name = fi->short_name;
        e.attr = fi->attrs;
        e.size = fi->size;
        e.mtime = fi->mtime_ts.tv_sec;
        out->push_back(std::move(e));
    }
    int err = errno;
    s.lib.closedir(s.ctx)(s.ctx, dir);
    // The end of a listing leaves errno alone; a connection lost on the way
    // leaves it set.
    return status_of(err) == dos_codes::NOT_READY ? err : 0;
}

int set_attr(const std::string &url, uint16_t word)
{
    State &s = state();
    // This library's setxattr reads "0x0" and "0x80" alike as NORMAL, and
    // sends NORMAL as "no change": a file would keep what it had. Its chmod
    // of a writable mode without execute bits sends the empty word, which
    // it turns into NORMAL on the wire, and the server clears every bit.
    if (word == 0) {
        errno = 0;
        return s.lib.chmod(s.ctx)(s.ctx, url.c_str(), 0666) < 0 ? failed() : 0;
    }
    char value[16];
    int n = std::snprintf(value, sizeof value, "0x%x", word);
    errno = 0;
    if (s.lib.setxattr(s.ctx)(s.ctx, url.c_str(), "system.dos_attr.mode", value,
                              static_cast<size_t>(n), 0) < 0)
        return failed();
    return 0;
}

int set_stamp(const std::string &url, uint16_t word, time_t mtime)
{
    State &s = state();
    // This library's utimes sends an empty attribute word with the times,
    // which the server takes as NORMAL: every bit cleared. Its setxattr of
    // a time alone writes back a mode it made up. Given the word and the
    // time together it sends both as they are (an empty word as "no
    // change"), in one round trip.
    char value[64];
    int n = std::snprintf(value, sizeof value, "MODE:0x%x,M_TIME:%lld", word,
                          static_cast<long long>(mtime));
    errno = 0;
    if (s.lib.setxattr(s.ctx)(s.ctx, url.c_str(), "system.dos_attr.*", value,
                              static_cast<size_t>(n), 0) < 0)
        return failed();
    return 0;
}

int create(const std::string &url, bool only_new)
{
    State &s = state();
    errno = 0;
    SMBCFILE *f = only_new ? s.lib.open(s.ctx)(s.ctx, url.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666)
                           : s.lib.creat(s.ctx)(s.ctx, url.c_str(), 0666);
    if (f == nullptr) return failed();
    if (s.lib.close(s.ctx)(s.ctx, f) < 0) return failed();
    return 0;
}

int statvfs(const std::string &url, struct statvfs *out)
{
    State &s = state();
    errno = 0;
    std::vector<char> u(url.begin(), url.end());
    u.push_back('\0');
    if (s.lib.statvfs(s.ctx)(s.ctx, u.data(), out) < 0) return failed();
    return 0;
}

}  // namespace smb
