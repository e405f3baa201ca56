// The way out: DOS's terminate with a return code, which closes every file
// the program still has open. A batch file reads the code as ERRORLEVEL.
#include <gates.h>
#include <stdlib.h>
#include <string.h>

extern "C" {

void exit(int code)
{
    CpuRegs regs;
    memset(&regs, 0, sizeof regs);
    regs.ax = (uint16_t)(0x4C00 | (code & 0xFF));
    cpu_int(0x21, &regs);
    for (;;) {
    }
}

// An end without a code of its own: 3, as DOS's own C libraries gave.
void abort(void)
{
    exit(3);
}

}  // extern "C"
