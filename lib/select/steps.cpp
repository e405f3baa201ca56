// The steps of reading a file specification that the attribute and stamp
// tools take alike.
#include "select/select.h"

#include "console/conout.h"

#include <stdio.h>
#include <string.h>

int spec_has_wildcard(const char *text)
{
    return strchr(text, '*') != NULL || strchr(text, '?') != NULL;
}

int spec_ends_in_backslash(const char *text)
{
    size_t len = strlen(text);
    return len > 0 && text[len - 1] == '\\';
}

size_t spec_name_at(const char *spec)
{
    // The scan runs backward and stops just past the nearest separator: "C:\DOS\A.TXT" gives 7,
    // "C:" gives 2, and a specification ending in a backslash gives its own length, an empty name.
    size_t i = strlen(spec);
    while (i > 0 && spec[i - 1] != '\\' && spec[i - 1] != ':') i--;
    return i;
}

int spec_lookup(const char *text, int *names_dir)
{
    FindRecord rec;
    int status = os_find_first(text, SPEC_LOOKUP_ATTR, &rec);
    *names_dir = status == 0 && (rec.attr & ATTR_DIRECTORY) != 0 && rec.name[0] != '.';
    return status;
}

int spec_close_dir(char *dir, const char *long_msg)
{
    if (spec_ends_in_backslash(dir)) return 0;
    size_t len = strlen(dir);
    // The limit leaves out the NUL, so dir needs room for 67 bytes. An empty dir becomes the root,
    // "\".
    if (len + 1 > SPEC_DIR_MAX_LEN) {
        // A dir of 66 characters, its backslash and the NUL fill this exactly.
        char shown[SPEC_DIR_MAX_LEN + 2];
        snprintf(shown, sizeof shown, "%s\\", dir);
        con_printf(long_msg, shown);
        return 1;
    }
    dir[len] = '\\';
    dir[len + 1] = '\0';
    return 0;
}
