// The selections of the attribute and stamp tools' runs: the /F: to /L:
// window over the directory order, and the /D: date test.
#include "select/select.h"

#include "console/conout.h"
#include "dates/dates.h"

#include <string.h>

int select_read_date(FileSelect *sel, const char *value)
{
    if (date_select_parse(value, &sel->date, &sel->date_cmp) != 0) return 1;
    sel->date_set = 1;
    return 0;
}

int select_announce(const FileSelect *sel)
{
    int lines = 0;
    if (sel->first_set) {
        con_printf("Beginning with file %s\n", sel->first_name);
        lines++;
    }
    if (sel->last_set) {
        con_printf("Ending with file %s\n", sel->last_name);
        lines++;
    }
    return lines;
}

int select_before_first(FileSelect *sel, const char *name)
{
    if (!sel->first_set) return 0;
    if (strcmp(name, sel->first_name) != 0) return 1;
    sel->first_set = 0;
    return 0;
}

int select_is_last(const FileSelect *sel, const char *name)
{
    return sel->last_set && strcmp(name, sel->last_name) == 0;
}

int select_date_passes(const FileSelect *sel, DosDate date)
{
    if (!sel->date_set) return 1;
    if (sel->date_cmp < 0) return date < sel->date;
    if (sel->date_cmp > 0) return date > sel->date;
    return date == sel->date;
}
