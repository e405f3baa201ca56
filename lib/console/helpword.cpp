// Help and version words. These are read before a tool's own command line,
// because that reading acts on what it finds: "--help" would be taken as a
// marker file to create or a file specification to search for. All four
// tools read them alike, so they are read once, here.
#include "console/helpword.h"

#include "console/conout.h"

#include <string.h>

// The suite's package version comes from the build; a build that does not
// say one still names itself honestly.
#ifndef QTOOLS_VERSION
#define QTOOLS_VERSION "unknown"
#endif

// A switch "/?" in text that the tool reads as switches.
static int has_query_switch(const char *switches)
{
    for (const char *p = switches; *p != '\0'; p++)
        if (p[0] == '/' && p[1] == '?') return 1;
    return 0;
}

int help_word(int argc, char **argv)
{
    if (argc < 2) return ASKS_RUN;
    if (strcmp(argv[1], "--help") == 0) return ASKS_HELP;
    if (strcmp(argv[1], "--version") == 0) return ASKS_VERSION;
    // The first word's switches begin at its first "/"; a later word is
    // switch text only when it begins with one.
    const char *first = strchr(argv[1], '/');
    if (first != NULL && has_query_switch(first)) return ASKS_HELP;
    for (int i = 2; i < argc; i++)
        if (argv[i][0] == '/' && has_query_switch(argv[i])) return ASKS_HELP;
    return ASKS_RUN;
}

void help_version(const char *name, const char *title)
{
    const char *word = title;
    while (*word != '\0') {
        int starts = word == title || word[-1] == ' ';
        if (starts && *word >= '0' && *word <= '9') break;
        word++;
    }
    con_printf("%s ", name);
    for (; *word != '\0' && *word != ' ' && *word != '\n'; word++) con_putc(*word);
    con_putc(' ');
    con_printf("(qtools %s)\n", QTOOLS_VERSION);
}
