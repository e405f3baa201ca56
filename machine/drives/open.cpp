/*
 * Asks the share test first, then the image test, and hands any path neither claims to the host
 * kind.
 */
#include "open.h"

#include "fat/drive.h"
#include "host/drive.h"
#include "smb/drive.h"

namespace dos_kind {

std::unique_ptr<Drive> open_drive(char letter, const std::string &path, std::string *why, bool *fatal)
{
    *fatal = false;
    if (smb::names_share(path)) return smb::open_drive(path, why, fatal);
    if (fat::names_image(path)) return fat::open_drive(path, why, fatal);
    // This kind is not passed `fatal`, so its refusal leaves the false set above.
    return dos_host::open_drive(letter, path, why);
}

bool names_url(const std::string &text)
{
    return smb::names_share(text);
}

}  // namespace dos_kind
