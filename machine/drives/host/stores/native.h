// DOS attributes where the filesystem keeps the byte itself (store.h): the
// host kind's reads and changes, in the shape attrib.h gives them.
#pragma once

#include "../attrib.h"
#include "store.h"

namespace attr_store {

// The entry's word, or unreadable where the store refuses it.
dos_attrib::Stored read(Kind kind, int dirfd, const std::string &name);

// The DOS byte: the store's bits, read-only also where the owner may not
// write the file, the directory bit for a directory.
uint8_t shown(const dos_attrib::Stored &stored, const struct stat &st);

// Sets hidden, system, archive and read-only; what the store refuses, or
// keeps otherwise than asked, answers 5 and is put back as it was.
dos_codes::Status change(int dirfd, const std::string &name, const struct stat &st, uint8_t attr,
                   const dos_attrib::Stored &stored);

// Gives a file DOS has just created or cut its attribute, archive included.
void created(int dirfd, const std::string &name, int fd, uint8_t attr,
             const dos_attrib::Stored &stored);

}  // namespace attr_store

namespace dos_attrib {

// What the store of the given kind holds for an entry (attrib.cpp).
Stored read_stored_in(attr_store::Kind kind, int dirfd, const std::string &host_name);

}  // namespace dos_attrib
