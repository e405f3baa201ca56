// Typed dates and the /D: date selector, read alike by the attribute tool
// and the stamp tool.
#include "console/conout.h"
#include "console/textedit.h"
#include "dates/dates.h"

#include <string.h>

enum {
    // Two digits name a year of 1980 to 2079: a directory entry holds
    // nothing earlier, and a user of today means 2026 by 26.
    CENTURY_PIVOT = 80,
    FIELD_MAX = 3,
    FIELD_COUNT = 3,
    COUNT_MAX_CHARS = 5,          // longer rests are written-out dates
    FIRST_ENTRY_YEAR = 80,        // what a directory entry holds: 1980
    LAST_ENTRY_YEAR = 207,        // to 2107
};

static const char month_names[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

// Read from the system date on the first selector of the run.
static DayNumber today_days = 0;

static int is_digit(char c) { return c >= '0' && c <= '9'; }
static int is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits the text into three fields of up to three characters. A run of
// letters starts a field of its own and may be three long; digits stop at
// two. Returns 0 when three fields took the whole text.
static int split_fields(const char *text, char fields[FIELD_COUNT][FIELD_MAX + 1])
{
    const char *p = text;
    int letter_seen = 0;
    int done = 0;
    while (done < FIELD_COUNT && *p != '\0') {
        char *field = fields[done];
        int len = 0;
        for (;;) {
            char c = *p;
            if (is_digit(c)) {
                if (len == 2) return 1;
                field[len++] = c;
                p++;
            } else if (is_letter(c) && !letter_seen) {
                letter_seen = 1;
                break;
            } else if (is_letter(c)) {
                field[len++] = c;
                p++;
                if (len == FIELD_MAX) break;
            } else if (c == '/' || c == '-') {
                p++;
                break;
            } else if (c == '\0') {
                break;
            } else {
                return 1;
            }
        }
        field[len] = '\0';
        done++;
    }
    return (done == FIELD_COUNT && *p == '\0') ? 0 : 1;
}

// A field's number: its leading digits, at most three of them.
static int field_number(const char *field, int *value)
{
    if (!is_digit(field[0])) return 1;
    int n = 0;
    for (const char *p = field; is_digit(*p); p++) n = n * 10 + (*p - '0');
    *value = n;
    return 0;
}

static int month_from_name(char *field)
{
    text_edit(field, TE_UPPER);
    for (int i = 0; i < 12; i++)
        if (strlen(field) == 3 && strncmp(field, month_names + 3 * i, 3) == 0) return i + 1;
    return 0;
}

// The year since 1900 of a two-digit year.
static int full_year(int two_digits)
{
    return two_digits >= CENTURY_PIVOT ? two_digits : two_digits + 100;
}

// Every year 1980 to 2079 divisible by 4 is a leap year, 2000 included.
static int date_is_valid(int month, int day, int year)
{
    if (month < 1 || month > 12) return 0;
    if (day < 1 || day > 31) return 0;
    if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30) return 0;
    if (month == 2 && day > (year % 4 == 0 ? 29 : 28)) return 0;
    return 1;
}

static DosDate packed(int month, int day, int year)
{
    return (DosDate)((year - FIRST_ENTRY_YEAR) << 9 | month << 5 | day);
}

static int read_date(const char *text, DosDate *date)
{
    char fields[FIELD_COUNT][FIELD_MAX + 1];
    if (split_fields(text, fields) != 0) return 1;

    // The name form, ddmmmyy, has the month's letters in the middle field.
    int month = 0, day = 0, year = 0;
    if (is_letter(fields[1][0])) {
        month = month_from_name(fields[1]);
        if (month == 0) return 1;
        if (field_number(fields[0], &day) != 0) return 1;
    } else {
        if (field_number(fields[0], &month) != 0) return 1;
        if (field_number(fields[1], &day) != 0) return 1;
    }
    if (field_number(fields[2], &year) != 0) return 1;
    year = full_year(year);
    if (!date_is_valid(month, day, year)) return 1;
    *date = packed(month, day, year);
    return 0;
}

int16_t date_parse(int16_t quiet, const char *text, DosDate *date)
{
    if (read_date(text, date) == 0) return 0;
    if (!quiet) con_printf("Input date (%s) is invalid\n", text);
    return 1;
}

// A count of days: an optional sign and digits filling the whole text; a
// lone sign counts 0. Five digits and a sign always fit in 32 bits.
static int read_count(const char *text, int32_t *count)
{
    const char *p = text;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int32_t n = 0;
    for (; *p != '\0'; p++) {
        if (!is_digit(*p)) return 1;
        n = n * 10 + (*p - '0');
    }
    *count = negative ? -n : n;
    return 0;
}

// The date a count of days before today names. The count is taken whole,
// not cut to 16 bits, so a large count always reaches further back. A day
// outside what a directory entry holds (1980 to 2107) has no packed form
// and is refused (1), as an impossible typed date is: written to a file it
// would be a date no listing shows, and as a selector it would pick files
// by a date the user never named.
static int date_days_back(int32_t count, DosDate *date)
{
    DayNumber target = today_days - count;
    if (target < days_from_date(1, 1, FIRST_ENTRY_YEAR)) return 1;
    if (target > days_from_date(12, 31, LAST_ENTRY_YEAR)) return 1;
    int16_t month, day, year;
    date_from_days(target, &month, &day, &year);
    *date = packed(month, day, year);
    return 0;
}

int16_t date_select_parse(const char *text, DosDate *date, int16_t *comparison)
{
    if (today_days == 0) {
        int year, month, day;
        os_get_date(&year, &month, &day);
        today_days = days_from_date((int16_t)month, (int16_t)day, (int16_t)(year - 1900));
    }

    const char *rest = NULL;
    if ((text[0] == 'D' || text[0] == 'd') && text[1] == ':') {
        rest = text + 2;
        *comparison = 1;
        if (*rest == '(') *comparison = -1;
        if (*rest == '=') *comparison = 0;
        if (*rest == '(' || *rest == ')' || *rest == '=') rest++;
    }
    if (rest != NULL && *rest != '\0') {
        size_t len = strlen(rest);
        int32_t count;
        // A sign may stand before five digits: no written-out date begins
        // with one, and only so does a count ahead reach from today to 2107.
        size_t count_max = COUNT_MAX_CHARS + (rest[0] == '+' || rest[0] == '-');
        if (len > count_max) {
            if (date_parse(1, rest, date) == 0) return 0;
        } else if (read_count(rest, &count) == 0 && date_days_back(count, date) == 0) {
            return 0;
        }
    }
    con_printf("Date entered (%s) is not valid.\n", text);
    return 1;
}
