#include "open.h"

#include "fat/drive.h"
#include "host/drive.h"

namespace dos_kind {

std::unique_ptr<Drive> open_drive(char letter, const std::string &path, std::string *why, bool *fatal)
{
    *fatal = false;
    if (fat::names_image(path)) return fat::open_drive(path, why, fatal);
    return dos_host::open_drive(letter, path, why);
}

}  // namespace dos_kind
