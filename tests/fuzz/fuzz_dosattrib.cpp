// The reader of user.DOSATTRIB, on any value another program may have
// stored. What it reads must survive a write back: the attribute, the form
// (text or binary) and the creation time stay as they were read.
#include "drives/host/attrib.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string value(reinterpret_cast<const char *>(data), size);
    dos_attrib::Stored stored = dos_attrib::parse(value);
    if (!stored.present) return 0;
    uint8_t attr = stored.attr & dos_codes::ATTR_CHANGEABLE;
    dos_attrib::Stored back = dos_attrib::parse(dos_attrib::encode(attr, stored));
    if (!back.present || back.attr != attr || back.has_blob != stored.has_blob) std::abort();
    if (stored.has_create_time && back.create_time != stored.create_time) std::abort();
    return 0;
}
