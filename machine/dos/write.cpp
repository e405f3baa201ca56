// Write to a handle (40h). The standard output handle is DOS character
// output, gathered as function 02h gathers it; the standard error handle is
// the host's, written at once. Files are not written through a handle: the
// tools create their files empty.
#include "../text/conout.h"
#include "memory.h"
#include "services.h"

#include <unistd.h>

namespace dos {

Status write(CpuRegs &r)
{
    enum { kStdout = 1, kStderr = 2 };
    if (r.bx != kStdout && r.bx != kStderr) return INVALID_HANDLE;
    const uint8_t *bytes = dos_memory::at(r.ds, r.dx);
    if (bytes == nullptr && r.cx != 0) return ACCESS_DENIED;
    if (r.bx == kStdout) {
        dos_console::put_block(bytes, r.cx);
    } else {
        dos_console::flush();
        dos_console::write_all(STDERR_FILENO, reinterpret_cast<const char *>(bytes), r.cx);
    }
    r.ax = r.cx;  // every byte is taken
    return OK;
}

}  // namespace dos
