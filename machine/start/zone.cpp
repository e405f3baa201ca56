#include "machine.h"

#include <cstdlib>

namespace machine {

// glibc re-reads /etc/localtime on every conversion while TZ is unset;
// naming the file keeps its cache. It is named before the first conversion,
// not at start-up: a program that never converts a time, such as qspace,
// neither reads the file nor copies the environment for it. putenv takes
// the text as it is, where setenv would copy it and keep a search tree of
// its copies.
void name_time_zone()
{
    static bool named = false;
    if (named) return;
    named = true;
    static char zone[] = "TZ=:/etc/localtime";
    if (std::getenv("TZ") == nullptr) putenv(zone);
}

}  // namespace machine
