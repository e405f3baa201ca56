// The walk over every directory of a drive, breadth-first from the root:
// a list of directories still to be searched, and the entries of the one
// being searched handed out one at a time.
#include "qflag.h"

#include "console/conout.h"
#include "console/fmt.h"
#include "dos/dos.h"

#include <stdlib.h>
#include <string.h>

enum {
    // The list starts in a block that holds about 200 paths and grows
    // when a drive has more directories to come than that.
    DIR_BLOCK_SIZE = 2500,
    WALK_MODULE = 173,
    ERR_NO_MEMORY = 52,
};

static const char long_path_msg[] = "Directory path too long, not searched (%s\\%s)\n";

// The list: paths one after another, each closed by a NUL, and one more NUL
// after the last. Positions are offsets, so that the block can move.
static char *block;
static size_t block_size;
static size_t cursor;     // the entry whose directory is being searched
static size_t list_end;   // the NUL that closes the list
static uint16_t walk_state;
static uint8_t walker_area[FIND_AREA_SIZE];

static int is_root(const char *entry)
{
    return strlen(entry) == 3;
}

static int list_open(void)
{
    return block != NULL && block[cursor] != '\0';
}

// The walk is over: the list is not needed until the next start.
static void list_release(void)
{
    free(block);
    block = NULL;
    block_size = 0;
    cursor = 0;
    list_end = 0;
}

// Makes room for `extra` more bytes at the end of the list. Directories
// already searched are dropped first, so the block holds only what is still
// to come; only when that does not free enough does the block double.
static void list_make_room(size_t extra)
{
    if (list_end + extra < block_size) return;
    size_t live = list_end + 1 - cursor;
    if (cursor >= block_size / 2) {
        memmove(block, block + cursor, live);
        list_end -= cursor;
        cursor = 0;
        if (list_end + extra < block_size) return;
    }
    size_t size = block_size;
    while (size <= live + extra) {
        // A size that no longer grows has wrapped: there is no such block.
        if (size * 2 <= size) fatal_exit(ERR_NO_MEMORY, WALK_MODULE);
        size *= 2;
    }
    char *grown = (char *)malloc(size);
    if (grown == NULL) fatal_exit(ERR_NO_MEMORY, WALK_MODULE);
    memcpy(grown, block + cursor, live);
    free(block);
    block = grown;
    block_size = size;
    list_end -= cursor;
    cursor = 0;
}

int dir_list(int mode, int drive_letter, char *directory)
{
    walk_state = 0;
    if (mode == DIR_START) {
        if (block == NULL) {
            block = (char *)malloc(DIR_BLOCK_SIZE);
            if (block == NULL) fatal_exit(ERR_NO_MEMORY, WALK_MODULE);
            block_size = DIR_BLOCK_SIZE;
        }
        if (drive_letter >= 'a' && drive_letter <= 'z') drive_letter -= 32;
        cursor = 0;
        block[0] = (char)drive_letter;
        block[1] = ':';
        block[2] = '\\';
        block[3] = '\0';
        block[4] = '\0';
        list_end = 4;
        strcpy(directory, block);
        return 0;
    }
    if (!list_open()) return 1;
    cursor += strlen(block + cursor) + 1;
    if (block[cursor] == '\0') {
        list_release();
        return 1;
    }
    strcpy(directory, block + cursor);
    return 0;
}

// Puts a subdirectory's path at the end of the list.
static void add_directory(const char *name)
{
    char path[SPEC_MAX_LEN + 1];
    const char *current = block + cursor;
    const char *sep = is_root(current) ? "" : "\\";
    // With its closing backslash the path must still fit the tool's
    // 66-character directory, or its files could not be named.
    if (strlen(current) + strlen(sep) + strlen(name) + 1 > SPEC_MAX_LEN) {
        con_printf(long_path_msg, current, name);
        return;
    }
    strcpy(path, current);
    strcat(path, sep);
    strcat(path, name);
    size_t len = strlen(path);
    // The path and its NUL take the place of the closing NUL, and a new one
    // follows them.
    list_make_room(len + 1);
    strcpy(block + list_end, path);
    list_end += len + 1;
    block[list_end] = '\0';
}

int dir_walk_next(FindRecord *rec)
{
    if (!list_open()) return DOSERR_NO_MORE_FILES;
    // The walk's search lives in its own copy of the find area, so that a
    // search the caller has under way, or makes between two calls, and the
    // walk's do not disturb one another.
    uint8_t saved[FIND_AREA_SIZE];
    memcpy(saved, os_find_area, FIND_AREA_SIZE);
    memcpy(os_find_area, walker_area, FIND_AREA_SIZE);
    int status;
    if (walk_state == 0) {
        char search[SPEC_MAX_LEN + 8];
        const char *current = block + cursor;
        char *end = fmt_copy(search, sizeof search, current);
        fmt_copy(end, sizeof search - (size_t)(end - search), is_root(current) ? "*.*" : "\\*.*");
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
