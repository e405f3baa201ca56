// Character tests of the C locale for the number readers, written here
// rather than taken from ctype.h so that the scanning engine uses nothing of
// a C library and the host's tests can hold it against the host's own.
#pragma once

inline bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A digit's value in any base up to 36; 99 for a character that is none.
inline int digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}
