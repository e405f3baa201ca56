/*
 * Converts DOS output one byte at a time; the caller keeps held_cr between calls, so a CR LF may
 * be split across them.
 */
#include "unixtext.h"

#include "cp437.h"

#include <cstdlib>
#include <cstring>

namespace unix_text {

bool wanted()
{
    static const bool chosen = [] {
        const char *env = std::getenv("QTOOLS_TEXT");
        return env != nullptr && std::strcmp(env, "unix") == 0;
    }();
    return chosen;
}

void append(std::string &out, uint8_t byte, bool &held_cr)
{
    // In CR CR LF the second CR releases the first and the LF drops the second, leaving CR LF.
    if (held_cr && byte != '\n') out.push_back('\r');
    held_cr = false;
    switch (byte) {
    case '\r':
        held_cr = true;
        break;
    // The controls a terminal acts on stay controls, as on the screen.
    case '\n':
    case '\b':
    case '\a':
    case '\t':
        out.push_back(static_cast<char>(byte));
        break;
    default:
        out += cp437::utf8[byte];
        break;
    }
}

}  // namespace unix_text
