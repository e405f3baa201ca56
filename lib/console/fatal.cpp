#include "console/conout.h"

#include <gates.h>
#include <stdlib.h>
#include <string.h>

void fatal_exit(int error, int module)
{
    con_printf("Error %d issued by module %d\n", error, module);
    // DOS's terminate-with-return-code closes every open file.
    CpuRegs regs;
    memset(&regs, 0, sizeof regs);
    regs.ax = (uint16_t)(0x4C00 | FATAL_EXIT_CODE);
    cpu_int(0x21, &regs);
    exit(FATAL_EXIT_CODE);  // DOS does not come back from 4Ch; this only satisfies the compiler
}
