// The printf and scanf family over the two engines.
#include <stdio.h>

#include "format.h"

extern "C" {

int vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    return pc_vformat(buffer, size, format, args);
}

int snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = pc_vformat(buffer, size, format, args);
    va_end(args);
    return n;
}

// No limit is known: the whole of the program's segment is the most any
// buffer can be.
int vsprintf(char *buffer, const char *format, va_list args)
{
    return pc_vformat(buffer, 0xFFFF, format, args);
}

int sprintf(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = pc_vformat(buffer, 0xFFFF, format, args);
    va_end(args);
    return n;
}

int vsscanf(const char *text, const char *format, va_list args)
{
    return pc_vscan(text, format, args);
}

int sscanf(const char *text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = pc_vscan(text, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
