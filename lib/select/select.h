// What the attribute and stamp tools select files by, and the steps of
// reading a file specification that their two rules share. The rules
// themselves stay with each tool: the two resolve a directory named without
// a backslash, a drive alone, "." and ".." differently, and refuse a name
// that is not there with messages and exit codes of their own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "args/args.h"
#include "dos/dos.h"

// The options both command lines read into the same fields.
struct FileSelect {
    int16_t test;       // /T: change nothing, show what would be done
    int16_t ask_each;   // /P
    int16_t page;       // /M
    int16_t first_set;  // /F:, until the run meets the name
    char first_name[ARG_NAME_MAX_LEN + 1];
    int16_t last_set;   // /L:
    char last_name[ARG_NAME_MAX_LEN + 1];
    int16_t date_set;   // /D:
    int16_t date_cmp;   // negative before, 0 on, positive after the date
    DosDate date;
};

// Reads a /D: value (from its letter on) into the selection; 0, or 1 after
// date entry's message.
int select_read_date(FileSelect *sel, const char *value);

// Prints the lines that name the /F: and /L: files before a run; returns
// how many it printed.
int select_announce(const FileSelect *sel);

// The /F: to /L: window. 1 while the run has not yet met the first name, so
// that this entry is passed over; the entry of that name opens the window
// for itself and every later one.
int select_before_first(FileSelect *sel, const char *name);

// 1 when the entry is the last name: the run ends after it, whether it was
// taken or not.
int select_is_last(const FileSelect *sel, const char *name);

// 1 when the date passes the /D: selection, or there is none. Dates compare
// as unsigned 16-bit words, which orders them by date.
int select_date_passes(const FileSelect *sel, DosDate date);

// Every entry a name can stand for: read-only, hidden, system, directory.
enum { SPEC_LOOKUP_ATTR = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY };

// A directory, its drive and its closing backslash: 66 characters at most.
enum { SPEC_DIR_MAX_LEN = 66 };

int spec_has_wildcard(const char *text);
int spec_ends_in_backslash(const char *text);

// Where the name part of a specification begins: after its last ":" or
// backslash, or at 0 when it has neither.
size_t spec_name_at(const char *spec);

// Looks a name up with find first; the DOS status. *names_dir is 1 when the
// entry found is a directory of its own, not the "." or ".." of one.
int spec_lookup(const char *text, int *names_dir);

// Gives a directory its closing backslash unless it has one; 0, or 1 after
// long_msg, which shows the directory as it would have been, when that
// does not fit SPEC_DIR_MAX_LEN.
int spec_close_dir(char *dir, const char *long_msg);
