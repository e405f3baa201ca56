// The SMB client library (Samba's libsmbclient), loaded with dlopen when the
// first share is mapped, so that the programs start where it is absent. The
// library is not safe for threads in Debian's build: the process keeps one
// context, made once, and every call goes through it in the program's order.
#pragma once

#include "../codes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace smb {

// One entry of a directory as the server lists it: name, short name (where
// the server gives one), the attribute word, size and times, in one pass.
struct ServerEntry {
    std::string name;
    std::string short_name;
    uint16_t attr = 0;
    uint64_t size = 0;
    time_t mtime = 0;
};

// A share as QTOOLS_DRIVES names it: smb://[user@]server[:port]/share/dir.
struct Url {
    std::string base;  // the library's URL of the drive's root, encoded
    std::string shown; // as the user wrote it, for messages
};

// Takes apart a QTOOLS_DRIVES text that begins with smb://. False with the
// reason when it names no share, or holds a password: the reason never
// repeats the text after the scheme, so a password is not echoed.
bool parse_url(const std::string &text, Url *out, std::string *why);

// A name made safe for the library's URLs: it decodes %XX in every part of
// a path, so anything but plain characters is sent in that form.
std::string encode(const std::string &name);

// The DOS error for an errno the library left: not found 2, a path not
// found 3, access denied 5, a sharing violation 32, a connection gone 21
// (drive not ready).
dos_codes::Status status_of(int err);

// Loads the library and makes the context, once per process: the
// credentials (a Kerberos ticket, else QTOOLS_SMB_AUTH, else guest), a
// configuration of the tools' own or none, a 10 s timeout. False with the
// reason when the library cannot be had; `fatal` when the run must stop
// (an authentication file that others may read, or that cannot be read).
bool start(std::string *why, bool *fatal);

// The library's calls, each an errno on failure (0 on success).
int stat_dir(const std::string &url, bool *is_dir);
int list(const std::string &url, std::vector<ServerEntry> *out);
// The whole attribute word; 0 clears every bit (SMB's NORMAL).
int set_attr(const std::string &url, uint16_t word);
// The modification time, with the attribute word the file is to keep
// (0: as it is).
int set_stamp(const std::string &url, uint16_t word, time_t mtime);
// Creates or cuts the file; `only_new` fails with EEXIST where one is there.
int create(const std::string &url, bool only_new);
int statvfs(const std::string &url, struct statvfs *out);

}  // namespace smb
