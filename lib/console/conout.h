// Formatted output through DOS character output, and the way out for
// internal errors.
#pragma once

#include <stdarg.h>
#include <stddef.h>

void con_printf(const char *format, ...);
void con_putc(int c);

// Prints len bytes as con_printf prints the plain text of a format: a line
// feed gets its carriage return first, and a line goes to DOS in one write
// (a text past the 512 bytes of a write takes more). For the lines a tool
// builds itself with the field formatters.
void con_write(const char *text, size_t len);

// The same for one line that ends in a line feed, built in a buffer of at
// least len + 1 bytes: the line end becomes CR LF in place, and the line
// goes to DOS in one write from where it lies, without a copy. A line that
// holds another line feed, or is longer than a write takes, goes through
// con_write.
void con_write_line(char *line, size_t len);

// Forwarding entries: the argument list is passed on unchanged. The
// key-choice prompt hands its caller's arguments on as a va_list; the
// attribute tool prints through the second.
void con_vprintf(const char *format, va_list args);
void con_fwd_printf(const char *format, ...);

// Prints "Error %d issued by module %d" and ends the program.
[[noreturn]] void fatal_exit(int error, int module);

// The exit code of fatal_exit: not 0, which would read as success, and not
// 1, which the space and daily tools give their own meaning.
enum { FATAL_EXIT_CODE = 2 };
