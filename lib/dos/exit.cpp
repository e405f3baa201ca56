// The way out above the seam: DOS's terminate with a return code, which
// flushes and closes every file the program still has open.
#include "dos/dos.h"

#include <stdlib.h>

void os_exit(int code)
{
    RegBlock regs;
    os_regs_init(&regs);
    regs.ax = (uint16_t)(0x4C00 | (code & 0xFF));
    os_call(&regs);
    exit(code);  // DOS does not come back from 4Ch; this only satisfies the compiler
}
