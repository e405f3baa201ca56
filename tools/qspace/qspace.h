// The space tool: its options, its drive and the routines its files share.
#pragma once

#include <stdint.h>

#include "console/help.h"

enum {
    SWITCH_MAX_LEN = 79,
    DRIVE_TEXT_MAX_LEN = 79,
};

// What the command line asked for. The two thresholds are held wider than
// the 16 bits a 1987 disk needed, so that /B can name any amount a modern
// disk holds.
struct SpaceOptions {
    int64_t warn_pct;
    int64_t warn_k;
    int16_t warn_pct_set;
    int16_t warn_k_set;
    int16_t no_scale;
    int16_t quiet;
    int16_t no_pause;
    int16_t no_beep;
    int16_t no_reminder;
};

// The drive as the command line named it.
struct SpaceDrive {
    char text[DRIVE_TEXT_MAX_LEN + 1];  // what the messages call the drive
    int number;                         // 0 for the current drive, 1 = A:
};

enum { QSPACE_RUN, QSPACE_STOP };

extern const HelpText qspace_help;

// Names a drive that is not one, or that DOS does not know.
extern const char qspace_bad_drive_msg[];

int qspace_parse(int argc, char **argv, SpaceOptions *opt, SpaceDrive *drive);
int64_t qspace_used_pct(int64_t total_bytes, int64_t used_bytes);
void usage_scale(int64_t total_bytes, int64_t used_bytes, const char *caption);
int qspace_main(int argc, char **argv);
