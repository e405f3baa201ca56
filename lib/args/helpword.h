// The words a user types to learn about a tool rather than to run it.
#pragma once

// What the command line asks for before anything else is read.
enum { ASKS_RUN, ASKS_HELP, ASKS_VERSION };

// ASKS_HELP for a first word of exactly "--help" or a switch "/?" anywhere
// the tool reads switches; ASKS_VERSION for a first word of exactly
// "--version"; otherwise ASKS_RUN.
int help_word(int argc, char **argv);

// Prints "NAME VERSION (qtools PACKAGE)", the version being the first word
// of the help's title line that begins with a digit.
void help_version(const char *name, const char *title);
