// DOS attributes of host files, kept as Samba keeps them in user.DOSATTRIB.
// Read-only is kept there too; a file whose owner may not write it also
// reads as read-only.
#pragma once

#include "../codes.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace dos_attrib {

using namespace dos_codes;

// What user.DOSATTRIB says, in any form Samba has written it.
struct Stored {
    bool present = false;      // a value in a form Samba reads
    bool unreadable = false;   // a value in no such form, or one the host would not hand over
    bool unsupported = false;  // the filesystem keeps no user attributes
    uint32_t attr = 0;         // the whole attribute word, Windows' bits beside DOS's
    bool has_blob = false;
    bool has_create_time = false;
    uint64_t create_time = 0;
    uint8_t store = 0;  // 0 for user.DOSATTRIB, else the filesystem's own (stores/store.h)
};

Stored parse(const std::string &value);

// The value to write: the hex text alone, or, where a binary form was there
// before, a version 5 form that keeps its creation time.
std::string encode(uint32_t attr, const Stored &before);

Stored read_stored(int dirfd, const std::string &host_name);

// The same where the directory's device is known: its store is found with
// no call to the host.
Stored read_stored_in_dir(int dirfd, dev_t dir_dev, const char *host_name);

// The same for an entry whose status is at hand: the store is found by its
// device, with no call to the host once the device is known.
Stored read_stored(int dirfd, const std::string &host_name, const struct stat &st);
// The same for a name as a listing holds it, which a find reads for every
// entry: no string is made of it.
Stored read_stored(int dirfd, const char *host_name, const struct stat &st);

// The DOS attribute byte of an entry.
uint8_t of(const Stored &stored, const std::string &host_name, const struct stat &st);
uint8_t of(const Stored &stored, const char *host_name, const struct stat &st);

// Sets hidden, system, archive and read-only, touching only what changes,
// wholly or not at all.
dos_codes::Status set(int dirfd, const std::string &host_name, const struct stat &st, uint8_t attr);

// The same from a status and a stored value read a moment ago (by the find
// that handed the entry out). A value stored since where there was none is
// not overwritten: the write then fails and the change answers 5.
dos_codes::Status set(int dirfd, const std::string &host_name, const struct stat &st, uint8_t attr,
                const Stored &stored);

// The same where what of() shows for that status and value is known already.
dos_codes::Status set(int dirfd, const std::string &host_name, const struct stat &st, uint8_t attr,
                      const Stored &stored, uint8_t shown);
dos_codes::Status set(int dirfd, const char *host_name, const struct stat &st, uint8_t attr,
                      const Stored &stored, uint8_t shown);

// Gives a file DOS has just created or cut its attribute, archive included.
void set_created(int dirfd, const std::string &host_name, int fd, uint8_t attr);

}  // namespace dos_attrib
