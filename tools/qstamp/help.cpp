// The stamp tool's help screen: one screen, printed by the tool itself.
#include "qstamp.h"

#include "console/conout.h"
#include "console/screen.h"

static const char rule[] = "--------------------------------------------------------------------";

// Also handed to help_version, so the heading and the version answer share one text. It has no
// line end of its own; the print loop adds it.
const char qstamp_help_title[] = "QSTAMP     Version 1.2   May. 1988   Directory date and time stamper";

// The empty string at the end stops the printing, so a blank line within the text has to be " ": a
// "" there would cut off everything after it. The 23 lines before the end mark fit a 25-row screen
// without scrolling the title away.
static const char *const help_lines[] = {
    qstamp_help_title,
    rule,
    "QSTAMP resets date and time in directory entrys for files",
    rule,
    "Command: QSTAMP file_spec  [switches (below)]",
    "  file_spec    =  Just like DOS copy command",
    " ",
    "  /T = Test command parameters.  Don't actually process files",
    " ",
    "  *** if /N or /I are not specified, current date and time used ***",
    "  /N:mm/dd/yy or mm-dd-yy or ddmmmyy = New date to assign ",
    "  /I:hh:mm    = New time to assign (24 hour clock) ",
    " ",
    "  /D: [(] [)] [=]  days/date = Select based on date or days",
    "  /F:filename = First - Start when this file found in directory scan",
    "  /L:filename = Last  - Stop after this file is processed",
    "  /A = DOS Archive.  Process files updated since last backup",
    "  /M = More.  Stop at end of each screen of output ",
    "  /P = Pause before each file is processed.  Ask of OK",
    rule,
    "  Part of the QTOOLS set of DOS batch file utilities.",
    "  Please report problems to the supplier of your copy,",
    "  naming the version shown on the first line.",
    "",
};

// Reached by a help word or by a command line without arguments; both then end with exit code 0.
void qstamp_help(void)
{
    scr_clear();
    scr_locate(0, 0);
    for (const char *const *line = help_lines; (*line)[0] != '\0'; line++) con_printf("%s\n", *line);
}
