// File specifications as typed at the DOS prompt, turned into a directory
// and a name pattern, and names matched against such patterns.
#include "qflag.h"

#include "console/conout.h"
#include "console/textedit.h"
#include "dos/dos.h"

#include <stdio.h>
#include <string.h>

static const char no_parent_msg[] = "Unable to locate higher directory (..) %s %d\n";
static const char no_return_msg[] = "Unable to loc orig dir\n";
static const char not_found_msg[] = "From file or path does not exist (%s)\n";
static const char too_long_msg[] = "File specification too long (%s)\n";

enum { WORK_SIZE = SPEC_MAX_LEN + 1 };

// Appends text to a working text of WORK_SIZE bytes; refuses what does not
// fit, naming the whole text that was meant.
static int append(char *work, const char *text)
{
    if (strlen(work) + strlen(text) > SPEC_MAX_LEN) {
        char whole[2 * WORK_SIZE + 80];
        snprintf(whole, sizeof whole, "%s%s", work, text);
        con_printf(too_long_msg, whole);
        return 1;
    }
    strcat(work, text);
    return 0;
}

// The current directory of a drive into work; a drive that cannot tell it
// is reported as a path that does not exist.
static int cwd_of(int drive, const char *named, char *work)
{
    if (os_get_cwd(drive, work) == 0) return 0;
    con_printf(not_found_msg, named);
    return 1;
}

// "." and "..": the working text becomes the directory they stand for,
// followed by whatever the file specification has after them.
static int follow_dots(int drive, const char *start, const char *rest, char *work)
{
    if (rest[1] == '.') {
        char parent[8];
        snprintf(parent, sizeof parent, "%c%c..", start[0], start[1]);
        int status = os_chdir(parent);
        if (status != 0) {
            con_printf(no_parent_msg, parent, status);
            return 1;
        }
        rest += 2;
        int failed = cwd_of(drive, parent, work);
        if (!failed) {
            if (spec_ends_in_backslash(work) && rest[0] == '\\') rest++;
            failed = append(work, rest);
        }
        // The drive goes back where it was whatever happened in between.
        if (os_chdir(start) != 0) {
            con_printf(no_return_msg);
            return 1;
        }
        return failed;
    }
    rest += 1;
    if (cwd_of(drive, start, work) != 0) return 1;
    if (spec_ends_in_backslash(work) && rest[0] == '\\') rest++;
    return append(work, rest);
}

// Splits the working text at its last ":" or backslash into the directory
// and the pattern.
static int split(const char *start, char *work, char *pattern)
{
    size_t i = spec_name_at(work);
    strcpy(pattern, work + i);
    if (i > 0 && work[i - 1] == '\\') {
        work[i] = '\0';
        return 0;
    }
    if (i > 0) {
        if (start[2] != '\\') {
            con_printf(not_found_msg, start);  // the drive has no current directory to name
            return 1;
        }
        strcpy(work, start);
        return spec_close_dir(work, too_long_msg);
    }
    if (cwd_of(0, start, work) != 0) return 1;
    return spec_close_dir(work, too_long_msg);
}

// Puts the drive in front when the text has none, and checks that the
// search text built from the result (directory and pattern, or directory
// and "*.*") still fits.
static int complete(const char *start, char *work, char *pattern)
{
    char whole[2 * WORK_SIZE + 4];
    if (!(work[0] != '\0' && work[1] == ':')) {
        snprintf(whole, sizeof whole, "%c:%s", start[0], work);
        if (strlen(whole) > SPEC_MAX_LEN) {
            con_printf(too_long_msg, whole);
            return 1;
        }
        strcpy(work, whole);
    }
    size_t tail = strlen(pattern) > 3 ? strlen(pattern) : 3;
    if (strlen(work) + tail > SPEC_MAX_LEN) {
        snprintf(whole, sizeof whole, "%s%s", work, pattern);
        con_printf(too_long_msg, whole);
        return 1;
    }
    text_edit(work, TE_UPPER);
    text_edit(pattern, TE_UPPER);
    return 0;
}

int spec_resolve(const char *spec, char *directory, char *pattern)
{
    char work[WORK_SIZE];
    char start[WORK_SIZE];
    if (strlen(spec) > SPEC_MAX_LEN) {
        con_printf(too_long_msg, spec);
        return 1;
    }
    strcpy(work, spec);
    int drive = 0;
    const char *rest = spec;
    if (work[0] != '\0' && work[1] == ':') {
        if (work[2] == '\0') strcat(work, "*.*");
        char letter = work[0];
        if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 32);
        drive = letter - 64;
        rest = spec + 2;
    }
    // A drive DOS does not know has no current directory: to the user it
    // is a path that does not exist.
    if (rest != spec && (drive < 1 || drive > 26)) {
        con_printf(not_found_msg, work);
        return 1;
    }
    int status = os_get_cwd(drive, start);
    if (status == DOSERR_PATH_NOT_FOUND) {
        // The drive is there but DOS cannot name its current directory (it
        // is too deep): a specification from the root still works, and
        // every step that needs the current directory fails as it asks.
        start[0] = (char)(drive == 0 ? 'A' + os_get_drive() : 'A' + drive - 1);
        start[1] = ':';
        start[2] = '\0';
    } else if (status != 0) {
        con_printf(not_found_msg, work);
        return 1;
    }
    if (rest[0] == '.') {
        if (follow_dots(drive, start, rest, work) != 0) return 1;
    }
    if ((work[0] != '\0' && work[1] == ':' && work[2] == '\\' && work[3] == '\0') ||
        strcmp(work, "\\") == 0) {
        strcat(work, "*.*");
    }
    if (!spec_has_wildcard(work)) {
        int names_dir;
        if (spec_lookup(work, &names_dir) != 0) {
            con_printf(not_found_msg, work);
            return 1;
        }
        if (names_dir) {
            if (spec_close_dir(work, too_long_msg) != 0) return 1;
            strcpy(pattern, "*.*");
            if (complete(start, work, pattern) != 0) return 1;
            strcpy(directory, work);
            return 0;
        }
    }
    char name[WORK_SIZE];
    if (split(start, work, name) != 0) return 1;
    if (complete(start, work, name) != 0) return 1;
    strcpy(directory, work);
    strcpy(pattern, name);
    return 0;
}

int name_match(const char *name, const char *pattern)
{
    if (strcmp(pattern, "*.*") == 0) return 0;
    const char *n = name;
    const char *p = pattern;
    for (;;) {
        while (*n == *p && *n != '.' && *n != '\0') {
            n++;
            p++;
        }
        if (*n != *p) {
            if (*p == '?') {
                // One character or none, never the full stop.
                p++;
                if (*n != '.' && *n != '\0') n++;
                continue;
            }
            if (*p != '*') return 1;
            while (*n != '.' && *n != '\0') n++;
            p++;
        }
        if (*n == '\0' && *p == '\0') return 0;
        if (*n != '\0') n++;
        if (*p == '.') p++;
    }
}
