// The heap, the way out, and numbers read from text.
#pragma once

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

void *malloc(size_t size);
void *calloc(size_t count, size_t size);
void *realloc(void *block, size_t size);
void free(void *block);
void exit(int code) __attribute__((noreturn));
void abort(void) __attribute__((noreturn));
int abs(int n);
long labs(long n);
long long llabs(long long n);
int atoi(const char *text);
long atol(const char *text);
// For this and the three below, base 0 lets the text choose: 0x for sixteen, a leading 0 for
// eight, otherwise ten. end may be null; without any digits *end is text and the result 0.
long strtol(const char *text, char **end, int base);
unsigned long strtoul(const char *text, char **end, int base);
long long strtoll(const char *text, char **end, int base);
unsigned long long strtoull(const char *text, char **end, int base);

#ifdef __cplusplus
}
#endif
