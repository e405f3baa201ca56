/*
 * Prints the once-a-day marker's help from a fixed table of lines, for a help word or the /H
 * switch, and leaves ending the run to the caller.
 */
#include "qtoday.h"

#include "console/conout.h"

const char qtoday_help_title[] = "QTODAY V 1.0   Once-a-day task marker for DOS batch files\n";

// Each entry carries its own line end, so a blank line is "\n" and a new entry without one would
// run into the next.
static const char *const help_lines[] = {
    qtoday_help_title,
    "-------------------------------------------------\n",
    "\n",
    "Sets DOS ERRORLEVEL indicator to indicate if a task has been\n",
    "completed today or not.  Useful to have things done automatically\n",
    "once per day.\n",
    "\n",
    "   ERRORLEVEL    0 = Done today         1 = Not done today.\n",
    "\n",
    "   In DOS .BAT file use command like the following:\n",
    "   ==> if errorlevel 1 echo Good Morning. Good to see you today.\n",
    "\n",
    "QTODAY logfilename [options]\n",
    "\n",
    "     logfilename  -- A filename/pathname that will be used to\n",
    "                     store the status.  If omitted QTODAY.DAT.\n",
    "\n",
    "     /H     --  HELP\n",
    "     /N     --  Just return value, don't indicate done today\n",
    "     /R     --  Reset to not done today\n",
    "     /T     --  Print messages showing what is happening\n",
};

void qtoday_help(void)
{
    // The count comes from the table's size, so lines can be added without an end mark.
    for (unsigned i = 0; i < sizeof help_lines / sizeof help_lines[0]; i++)
        con_printf("%s", help_lines[i]);
}
