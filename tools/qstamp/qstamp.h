// The stamp tool: its options, its working texts and the routines its files
// share.
#pragma once

#include <stdint.h>

#include "dos/dos.h"
#include "select/select.h"

enum {
    SPEC_MAX_LEN = 66,        // a file specification, a directory part
    SEARCH_MAX_LEN = 67,      // directory part and name pattern together
    SWITCH_TEXT_MAX_LEN = 146,  // every switch of the command line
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
    FileSelect sel;  // /T, /P, /M, /F:, /L: and /D:, as the attribute tool reads them
    int16_t archive_only;
    DosDate new_date;
    DosTime new_time;
};

// Where the run looks: the directory part (ending in ":" or "\") and the
// search text handed to find first.
struct StampTarget {
    char dir[SPEC_MAX_LEN + 1];
    char search[SEARCH_MAX_LEN + 1];
};

enum { QSTAMP_RUN, QSTAMP_HELP, QSTAMP_REFUSED };

// The help's first line; --version reads the version from it.
extern const char qstamp_help_title[];

void qstamp_help(void);

// Fills the options and the file specification (SPEC_MAX_LEN + 1 bytes)
// from the command line; nothing here looks at the disk. QSTAMP_HELP when
// there is nothing to do but show the help, QSTAMP_REFUSED after the
// message that says why the command line is refused.
int qstamp_parse(int argc, char **argv, StampOptions *opt, char *spec);

// Splits the file specification into the directory part and the search
// text, looking a path up on the disk; 0, or 1 after a message for one that
// names nothing or does not fit.
int qstamp_split_spec(const char *spec, StampTarget *target);

void qstamp_run(StampOptions *opt, const StampTarget *target);
int qstamp_main(int argc, char **argv);
