// Help and version words. These are read before a tool's own command line,
// because that reading acts on what it finds: "--help" would be taken as a
// marker file to create or a file specification to search for. All four
// tools read them alike, so they are read once, here.
#include "args/helpword.h"

#include "args/args.h"
#include "console/conout.h"

#include <stdint.h>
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
    // Help is asked for wherever the first word's switches begin, even past
    // the stretch a tool searches for them: the help is never refused.
    for (int i = 1; i < argc; i++) {
        const char *switches = arg_switch_text(argv, i, SIZE_MAX);
        if (switches != NULL && has_query_switch(switches)) return ASKS_HELP;
    }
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
