// The attribute tool: its options, the file selection engine (resolving a
// file specification, matching names, walking a drive) and its entry.
#pragma once

#include <stdint.h>

#include "console/help.h"
#include "dos/dos.h"
#include "select/select.h"

enum {
    SPEC_MAX_LEN = 66,      // a resolved directory, pattern or search text
    SPEC_TYPED_MAX_LEN = 99,  // the file specification as typed
    SWITCH_MAX_LEN = 79,
};

// What the command line asked for; every flag is 0 or 1.
struct AttrOptions {
    FileSelect sel;  // /T, /P, /M, /F:, /L: and /D:, as the stamp tool reads them
    int16_t omit;
    int16_t walk;
    int16_t size_set;
    int16_t size_greater;
    int32_t size_limit;
    int16_t sel_hidden, sel_system, sel_readonly, sel_archive;
    int16_t hidden_on, hidden_off;
    int16_t system_on, system_off;
    int16_t readonly_on, readonly_off;
    int16_t archive_on, archive_off;
};

enum { QFLAG_HELP, QFLAG_RUN, QFLAG_ERROR };

extern const HelpText qflag_help;

// Fills the options and the file specification (at least
// SPEC_TYPED_MAX_LEN + 1 bytes) from the words of the command line.
int qflag_parse(int argc, char **argv, AttrOptions *opt, char *spec);

// Turns a typed specification into a directory ("C:\DOS\") and a name
// pattern, both of SPEC_MAX_LEN + 1 bytes. Returns 0, or 1 after a message.
int spec_resolve(const char *spec, char *directory, char *pattern);

// 0 when the name matches the pattern, 1 when it does not.
int name_match(const char *name, const char *pattern);

// The breadth-first walk of a drive's directories. The list of directories
// to come grows as the drive needs; a failed allocation ends the program
// with error 52 of module 173.
enum { DIR_START = 0, DIR_NEXT = 1 };
int dir_list(int mode, int drive_letter, char *directory);
int dir_walk_next(FindRecord *rec);

int qflag_main(int argc, char **argv);
