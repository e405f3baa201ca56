// The stamp tool's typed time, hh:mm on a 24-hour clock.
#include "console/conout.h"
#include "dates/dates.h"

#include <string.h>

// Reads an optional sign and the digits after it, and returns how many
// characters that took; a lone sign takes one character and reads 0.
static int read_signed(const char *text, int *value)
{
    const char *p = text;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int n = 0;
    // The whole text is at most five characters, so n stays small.
    for (; *p >= '0' && *p <= '9'; p++) n = n * 10 + (*p - '0');
    *value = negative ? -n : n;
    return (int)(p - text);
}

static int read_time(const char *text, DosTime *time)
{
    size_t len = strlen(text);
    if (len < 3 || len > 5) return 1;
    int colon = 0;
    while (colon < 3 && text[colon] != ':') colon++;
    if (colon == 3) return 1;

    int hour, minute;
    int taken = read_signed(text, &hour);
    if (taken < 1 || taken > 2 || hour < 0 || hour > 23) return 1;
    taken = read_signed(text + colon + 1, &minute);
    if (taken < 1 || taken > 2 || minute < 0 || minute > 59) return 1;
    *time = (DosTime)(hour << 11 | minute << 5);
    return 0;
}

int16_t time_parse(int16_t quiet, const char *text, DosTime *time)
{
    if (read_time(text, time) == 0) return 0;
    if (!quiet) con_printf("Invalid time value specified (%s)\n", text);
    return 1;
}
