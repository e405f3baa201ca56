/*
 * Splits argv into one operand and one string of switch text. Both outputs are emptied first, so a
 * bare command line succeeds with nothing in them.
 */
#include "console/cmdline.h"

#include "console/conout.h"

#include <string.h>

static int append_switches(char *switches, const char *text)
{
    // The limit leaves out the NUL, so switches needs 80 bytes.
    if (strlen(switches) + strlen(text) > CMD_SWITCH_MAX_LEN) {
        con_printf("Too many switches (%s)\n", text);
        return 1;
    }
    strcat(switches, text);
    return 0;
}

int cmd_split(int argc, char **argv, char *operand, int operand_max, const char *too_long,
              char *switches)
{
    operand[0] = '\0';
    switches[0] = '\0';
    if (argc < 2) return 0;
    const char *word = argv[1];
    size_t cut = strlen(word);
    // A "/" at index 100 or later is not found, and the whole word then counts as operand.
    for (size_t i = 0; i < cut && i < CMD_SWITCH_SEARCH_LEN; i++) {
        if (word[i] == '/') {
            cut = i;
            break;
        }
    }
    if (cut > (size_t)operand_max) {
        con_printf(too_long, word);
        return 1;
    }
    memcpy(operand, word, cut);
    operand[cut] = '\0';
    if (append_switches(switches, word + cut) != 0) return 1;
    for (int i = 2; i < argc; i++) {
        if (argv[i][0] == '/' && append_switches(switches, argv[i]) != 0) return 1;
    }
    return 0;
}
