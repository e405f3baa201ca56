#pragma once

enum {
    NAME_MAX_LEN = 66,
    SWITCH_MAX_LEN = 79,
};

// The help's first line; --version reads the version from it.
extern const char qtoday_help_title[];

void qtoday_help(void);
int qtoday_main(int argc, char **argv);
