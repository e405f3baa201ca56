// The walk over every directory of a drive, breadth-first from the root:
// a list of directories still to be searched, and the entries of the one
// being searched handed out one at a time.
#include "qflag.h"

#include "console/conout.h"
#include "dos/dos.h"

#include <stdlib.h>
#include <stdio.h>
#include <string.h>

enum {
    DIR_BLOCK_SIZE = 2500,
    // The end of the list may lie this far into the block when a path is
    // added: room for a 64-character path and its two closing NULs.
    DIR_LIST_LIMIT = 2433,
    WALK_MODULE = 173,
    ERR_NO_MEMORY = 52,
    ERR_LIST_FULL = 0,
};

static const char long_path_msg[] = "Directory path too long, not searched (%s\\%s)\n";

static char *block;
static char *cursor;
static uint16_t walk_state;
static uint8_t walker_area[FIND_AREA_SIZE];

static int is_root(const char *entry)
{
    return strlen(entry) == 3;
}

int dir_list(int mode, int drive_letter, char *directory)
{
    walk_state = 0;
    if (mode == DIR_START) {
        if (block == NULL) {
            block = (char *)malloc(DIR_BLOCK_SIZE);
            if (block == NULL) fatal_exit(ERR_NO_MEMORY, WALK_MODULE);
        }
        if (drive_letter >= 'a' && drive_letter <= 'z') drive_letter -= 32;
        cursor = block;
        cursor[0] = (char)drive_letter;
        cursor[1] = ':';
        cursor[2] = '\\';
        cursor[3] = '\0';
        cursor[4] = '\0';
        strcpy(directory, cursor);
        return 0;
    }
    if (cursor == NULL || cursor[0] == '\0') return 1;
    cursor += strlen(cursor) + 1;
    if (cursor[0] == '\0') return 1;
    strcpy(directory, cursor);
    return 0;
}

// Puts a subdirectory's path at the end of the list.
static void add_directory(const char *name)
{
    char path[SPEC_MAX_LEN + 1];
    const char *sep = is_root(cursor) ? "" : "\\";
    // With its closing backslash the path must still fit the tool's
    // 66-character directory, or its files could not be named.
    if (strlen(cursor) + strlen(sep) + strlen(name) + 1 > SPEC_MAX_LEN) {
        con_printf(long_path_msg, cursor, name);
        return;
    }
    strcpy(path, cursor);
    strcat(path, sep);
    strcat(path, name);
    char *end = cursor;
    while (!(end[0] == '\0' && end[1] == '\0')) end++;
    size_t at = (size_t)(end - block);
    // The path, its NUL and the new closing NUL go after the old end.
    if (at > DIR_LIST_LIMIT || at + strlen(path) + 3 > DIR_BLOCK_SIZE)
        fatal_exit(ERR_LIST_FULL, WALK_MODULE);
    strcpy(end + 1, path);
    end[1 + strlen(path) + 1] = '\0';
}

int dir_walk_next(FindRecord *rec)
{
    if (cursor == NULL || cursor[0] == '\0') return DOSERR_NO_MORE_FILES;
    // The walk's search lives in its own copy of the find area, so that a
    // search the caller has under way, or makes between two calls, and the
    // walk's do not disturb one another.
    uint8_t saved[FIND_AREA_SIZE];
    memcpy(saved, os_find_area, FIND_AREA_SIZE);
    memcpy(os_find_area, walker_area, FIND_AREA_SIZE);
    int status;
    if (walk_state == 0) {
        char search[SPEC_MAX_LEN + 8];
        snprintf(search, sizeof search, "%s%s*.*", cursor, is_root(cursor) ? "" : "\\");
        status = os_find_first(search, ATTR_DIRECTORY | ATTR_SYSTEM | ATTR_HIDDEN | ATTR_READONLY,
                               rec);
    } else {
        status = os_find_next(rec);
    }
    memcpy(walker_area, os_find_area, FIND_AREA_SIZE);
    memcpy(os_find_area, saved, FIND_AREA_SIZE);
    if (status != 0) {
        walk_state = 0;
        return status;
    }
    // Only zero against non-zero matters; the count stops short of
    // wrapping back to "begin a new search".
    if (walk_state < 0x7FFF) walk_state++;
    if ((rec->attr & ATTR_DIRECTORY) && rec->name[0] != '.') add_directory(rec->name);
    return 0;
}
