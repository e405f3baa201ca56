// The stamp tool: its options, its working texts and the routines its files
// share.
#pragma once

#include <stdint.h>

#include "dos/dos.h"

enum {
    SPEC_MAX_LEN = 66,        // a file specification, a directory part
    SEARCH_MAX_LEN = 67,      // directory part and name pattern together
    NAME_MAX_LEN = 29,        // a first or last name
    SWITCH_TEXT_MAX_LEN = 146,  // every switch of the command line
    VALUE_MAX_LEN = 79,       // one /D:, /N: or /I: value
    FULL_NAME_MAX_LEN = 146,  // directory part and an entry's name
};

// The exit codes of the two ways a run can be refused. A command line that is
// refused has touched nothing; a run stopped by DOS may have re-dated some
// files already, and a batch file may want to tell the two apart.
enum {
    QSTAMP_EXIT_USAGE = 1,
    QSTAMP_EXIT_DOS = 2,
};

// What the command line asked for.
struct StampOptions {
    int16_t test;
    int16_t ask_each;
    int16_t page;
    int16_t archive_only;
    int16_t first_set;
    char first_name[NAME_MAX_LEN + 1];
    int16_t last_set;
    char last_name[NAME_MAX_LEN + 1];
    int16_t date_set;
    int16_t date_cmp;
    DosDate date;
    DosDate new_date;
    DosTime new_time;
};

// Where the run looks: the directory part (ending in ":" or "\") and the
// search text handed to find first.
struct StampTarget {
    char dir[SPEC_MAX_LEN + 1];
    char search[SEARCH_MAX_LEN + 1];
};

enum { QSTAMP_RUN, QSTAMP_HELP };

// The help's first line; --version reads the version from it.
extern const char qstamp_help_title[];

void qstamp_help(void);

// Fills the options and the target from the command line. QSTAMP_HELP when
// there is nothing to do but show the help; on a refused command line it
// prints why and ends the program.
int qstamp_parse(int argc, char **argv, StampOptions *opt, StampTarget *target);

// Prints the message (a format with at most one text), then the line that
// points to the help, and ends the program.
[[noreturn]] void qstamp_refuse(const char *format, const char *text);

// Ends the program at once with the exit code.
[[noreturn]] void qstamp_exit(int code);

// Splits the file specification into the directory part and the search
// text; refuses one that names nothing or does not fit.
void qstamp_split_spec(const char *spec, StampTarget *target);

void qstamp_run(StampOptions *opt, const StampTarget *target);
int qstamp_main(int argc, char **argv);
