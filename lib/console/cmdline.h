// The command line every tool reads the same way: the first word carries
// the operand, whatever in it follows its first "/" is switch text, and every
// later word that begins with "/" is appended to the switch text; other later
// words are ignored.
#pragma once

enum {
    CMD_SWITCH_MAX_LEN = 79,
    CMD_SWITCH_SEARCH_LEN = 100,  // how far the first word is searched for its "/"
};

// Fills operand (at most operand_max characters) and switches (at most
// CMD_SWITCH_MAX_LEN). A text that does not fit is refused, never cut:
// too_long (with the operand word) or "Too many switches (%s)" is printed
// and the result is 1.
int cmd_split(int argc, char **argv, char *operand, int operand_max, const char *too_long,
              char *switches);
