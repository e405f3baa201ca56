// The short date and time texts of the stamp tool's listing: " 5DEC87"
// and " 1:45p".
#include "dates/dates.h"

#include <string.h>

static const char *const month_names[13] = {
    "", "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC",
};

enum {
    DATE_TEXT_SIZE = 8,  // "25DEC87" and its NUL
    TIME_TEXT_SIZE = 7,  // "12:05p" and its NUL
    LAST_YEAR = 207,     // 2107, the last year a directory entry holds
};

// A number under 100 in two places, as "%2d" (pad ' ') or "%02d" (pad '0')
// writes it; every field of these texts is one.
static char *two_places(char *out, int value, char pad)
{
    out[0] = value >= 10 ? (char)('0' + value / 10) : pad;
    out[1] = (char)('0' + value % 10);
    return out + 2;
}

int16_t date_format(int16_t month, int16_t day, int16_t year, char *text)
{
    if (year > 1900) year = (int16_t)(year - 1900);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > LAST_YEAR) {
        text[0] = '\0';
        return 1;
    }
    // "%2d%s%02d" from 2000 on, where the year shows as DOS shows it, by
    // its last two digits with a leading zero (24DEC05); "%2d%s%2d" before.
    // Within the ranges above every field has its full width, so the text
    // always fills the buffer.
    char *at = two_places(text, day, ' ');
    memcpy(at, month_names[month], 3);
    at = two_places(at + 3, year % 100, year >= 100 ? '0' : ' ');
    *at = '\0';
    return 0;
}

int16_t date_time_format(DosDate date, DosTime time, char *date_text, char *time_text)
{
    int16_t status = date_format((int16_t)(date >> 5 & 0x0F), (int16_t)(date & 0x1F),
                                 (int16_t)((date >> 9) + 80), date_text);
    int hour = time >> 11;
    int minute = time >> 5 & 0x3F;
    char mark = 'a';
    if (hour == 12)
        mark = 'p';
    else if (hour == 0)
        hour = 12;
    if (hour > 12) {
        hour -= 12;
        mark = 'p';
    }
    // "%2d:%02d%c": the hour (1 to 19 in a damaged entry) and the minute
    // (up to 63) take two places each.
    char *at = two_places(time_text, hour, ' ');
    *at++ = ':';
    at = two_places(at, minute, '0');
    *at++ = mark;
    *at = '\0';
    return status;
}
