// The newer *at system calls (fchmodat2, getxattrat, setxattrat) do in one
// call what the older ones do through a /proc path. Each is tried once per
// run: where the kernel lacks it (ENOSYS) or a sandbox refuses it (EPERM, as
// a container's seccomp profile answers every call it does not know), the
// older call serves for the rest of the run, so a refused call costs one
// system call per run rather than one per file.
#pragma once

#include <cerrno>
#include <cstdint>

namespace newer_calls {

enum class Choice : uint8_t { UNTRIED, NEWER, OLDER };

// Takes what a newer call returned (errno intact) and says whether that
// answer stands; false means the older call is to serve instead.
inline bool answered(Choice *choice, long result)
{
    if (*choice == Choice::UNTRIED) {
        bool refused = result < 0 && (errno == ENOSYS || errno == EPERM);
        *choice = refused ? Choice::OLDER : Choice::NEWER;
    }
    return *choice == Choice::NEWER;
}

}  // namespace newer_calls
