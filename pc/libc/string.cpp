// Byte strings and memory blocks. The compiler also calls the four mem
// routines itself, for structure copies and clears.
#include <string.h>

extern "C" {

// Copies upward from the lowest byte, so the blocks must not overlap with dst above src; memmove
// handles that case.
void *memcpy(void *dst, const void *src, size_t n)
{
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    while (n-- > 0) *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    // A block moved down is copied upward and one moved up is copied from its last byte, so source
    // bytes are read before they are overwritten. Moving 3 bytes of "abcd" up by one writes c, b,
    // a and gives "aabc"; copying upward would give "aaaa".
    if (d < s) {
        while (n-- > 0) *d++ = *s++;
    } else {
        while (n-- > 0) d[n] = s[n];
    }
    return dst;
}

void *memset(void *dst, int c, size_t n)
{
    unsigned char *d = (unsigned char *)dst;
    while (n-- > 0) *d++ = (unsigned char)c;
    return dst;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    // Bytes compare unsigned, so 0x80 ranks above 0x7F; n of 0 compares equal.
    for (; n > 0; n--, x++, y++)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

void *memchr(const void *s, int c, size_t n)
{
    const unsigned char *p = (const unsigned char *)s;
    for (; n > 0; n--, p++)
        if (*p == (unsigned char)c) return (void *)p;
    return nullptr;
}

size_t strlen(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0') n++;
    return n;
}

char *strcpy(char *dst, const char *src)
{
    char *d = dst;
    while ((*d++ = *src++) != '\0') {
    }
    return dst;
}

// Exactly n bytes are written. With n of 4, "ab" becomes a, b and two NULs, while "abcdef" becomes
// "abcd" with no NUL at all.
char *strncpy(char *dst, const char *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i] != '\0'; i++) dst[i] = src[i];
    for (; i < n; i++) dst[i] = '\0';
    return dst;
}

char *strcat(char *dst, const char *src)
{
    strcpy(dst + strlen(dst), src);
    return dst;
}

// n limits the characters taken from src, and the NUL comes on top, so dst needs room for
// strlen(dst) + n + 1 bytes.
char *strncat(char *dst, const char *src, size_t n)
{
    char *d = dst + strlen(dst);
    for (; n > 0 && *src != '\0'; n--) *d++ = *src++;
    *d = '\0';
    return dst;
}

int strcmp(const char *a, const char *b)
{
    // Testing only a for its end is enough: if b ends first, the characters differ and the loop
    // stops.
    for (; *a != '\0' && *a == *b; a++, b++) {
    }
    return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char *a, const char *b, size_t n)
{
    for (; n > 0; n--, a++, b++) {
        if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
        if (*a == '\0') return 0;
    }
    return 0;
}

char *strchr(const char *s, int c)
{
    for (;; s++) {
        // The match is tested before the end, so a c of 0 finds the terminator. That is why strspn
        // and strcspn test for the NUL themselves.
        if (*s == (char)c) return (char *)s;
        if (*s == '\0') return nullptr;
    }
}

char *strrchr(const char *s, int c)
{
    const char *found = nullptr;
    for (;; s++) {
        if (*s == (char)c) found = s;
        if (*s == '\0') return (char *)found;
    }
}

char *strstr(const char *haystack, const char *needle)
{
    size_t n = strlen(needle);
    for (; *haystack != '\0'; haystack++)
        if (strncmp(haystack, needle, n) == 0) return (char *)haystack;
    // Reached with an empty needle only when haystack is empty too; otherwise the first
    // comparison, of 0 characters, has already matched.
    return n == 0 ? (char *)haystack : nullptr;
}

size_t strspn(const char *s, const char *accept)
{
    size_t n = 0;
    while (s[n] != '\0' && strchr(accept, s[n]) != nullptr) n++;
    return n;
}

size_t strcspn(const char *s, const char *reject)
{
    size_t n = 0;
    while (s[n] != '\0' && strchr(reject, s[n]) == nullptr) n++;
    return n;
}

char *strpbrk(const char *s, const char *accept)
{
    s += strcspn(s, accept);
    return *s != '\0' ? (char *)s : nullptr;
}

}  // extern "C"
