#pragma once

enum {
    NAME_MAX_LEN = 66,
    SWITCH_MAX_LEN = 79,
};

void qtoday_help(void);
int qtoday_main(int argc, char **argv);
