// Where a filesystem keeps the DOS attribute byte of its files. Samba's
// user.DOSATTRIB serves wherever the filesystem keeps no byte of its own;
// FAT, NTFS and CIFS mounts keep the real one, and there it is read and
// written where the filesystem keeps it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace attr_store {

enum class Kind : uint8_t {
    SAMBA = 0,  // user.DOSATTRIB, in Samba's forms (attrib.cpp)
    FAT,        // vfat, msdos: the directory entry's byte through the FAT ioctls
    NTFS3,      // the kernel's ntfs3: system.dos_attrib
    NTFS3G,     // ntfs-3g through FUSE: system.ntfs_attrib_be
    CIFS,       // the kernel's SMB client: user.cifs.dosattrib
};

// The store of the filesystem that holds a directory, found once per device.
Kind of_dir(int dirfd);

// The same for a directory whose device is known already (a search read
// its status): the host is called only for a device not met before.
Kind of_dir(int dirfd, dev_t dev);

// The store of an entry's own filesystem, found by its device: a listing
// asks for each entry and calls the host only for a device it has not met.
Kind of_entry(int dirfd, const char *name, const struct stat &st);

// The attribute word of an entry in its directory: 0, or the errno of the
// refusal.
int get(Kind kind, int dirfd, const std::string &name, uint32_t *word);

// Writes the word and reads back what the filesystem kept (some drop bits
// silently): 0, or the errno of the refusal.
int put(Kind kind, int dirfd, const std::string &name, uint32_t word, uint32_t *kept);

// Whether the store itself checks who may change a file's attributes. Where
// it does not (the NTFS drivers let anyone), the machine keeps the rule it
// keeps for user.DOSATTRIB: the file's owner, or one who may write it.
bool checks_permission(Kind kind);

// Whether setting the word rewrites the permission bits (ntfs3 gives a file
// whose read-only bit is cleared mode 0777, whatever the umask).
bool rewrites_mode(Kind kind);

}  // namespace attr_store
