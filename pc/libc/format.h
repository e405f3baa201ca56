// The engines behind the printf and scanf family. They use nothing of a
// C library, so the host's tests can hold them against the host's own.
#pragma once

#include <stdarg.h>
#include <stddef.h>

// printf notation into buffer (at most size bytes with the NUL); the length
// the whole text would have, as vsnprintf returns it.
int pc_vformat(char *buffer, size_t size, const char *format, va_list args);

// scanf notation over text: the number of fields stored, or -1 (EOF) when
// the text ran out before the first field was stored.
int pc_vscan(const char *text, const char *format, va_list args);

// The exact decimal value of a finite, non-negative double: digits (no
// leading or trailing zeros; none at all for zero) with the decimal point
// after `point` of them, so the value is 0.d1d2d3... times ten to the point.
// digits must hold PC_EXACT_DIGITS bytes. Returns the number of digits.
enum { PC_EXACT_DIGITS = 800 };
int pc_exact_digits(double value, char *digits, int *point);
