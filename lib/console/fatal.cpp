/*
 * Prints the error line before os_exit, which must not return.
 */
#include "console/conout.h"

#include "dos/dos.h"

void fatal_exit(int error, int module)
{
    con_printf("Error %d issued by module %d\n", error, module);
    os_exit(FATAL_EXIT_CODE);
}
