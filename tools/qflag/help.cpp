// The attribute tool's help pages, shown by the help pager.
#include "qflag.h"

static const char rule68[] = "--------------------------------------------------------------------";
static const char rule66[] = "  ------------------------------------------------------------------";
static const char dots[] = ". . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . ";

static const char *const help_lines[] = {
    // Page 1: the command and its switches.
    "QFLAG  Changes DOS attributes on user specified files.",
    rule68,
    "Command: QFLAG file_spec (wildcards ok)    [switches (below)]",
    rule66,
    "  /D: [(] [)] [=]  days/date = Select files based on date or days",
    "  /F:filename = First - Start when this file found in directory scan",
    "  /L:filename = Last  - Stop after this file is processed",
    "  /M = More.  Stop at end of each screen of output ",
    "  /O = Omit all the files matching filespec.  Process all others.",
    "  /P = Pause before each file is processed.  Ask of OK.",
    "  /S = System. Searches all directories for specified filespec.",
    "  /SZ: [(] [)] Select files [<] or > file size.    /SZ:)10000",
    "  /T = Test command parameters.  Show what would happen without /T.",
    rule66,
    "  /SH = Select Hidden files     /SS = Select System files",
    "  /SR = Select Readonly files   /SA = Select Changed (archive files)",
    "  /SN = Select Files with Normal Attribute (Assumed if no other /Sx)",
    rule66,
    "  /HY = Set Hidden attr. on         /HN = Set Hidden attr. off",
    "  /SY = Set System attr. on         /SN = Set System attr. off",
    "  /RY = Set Readonly attr. on       /RN = Set Readonly attr. off",
    "  /AY = Set Archive attr. on        /AN = Set Archive attr. off",
    "~",
    // Page 2: examples.
    " ",
    "Examples:",
    dots,
    "  Show Attributes for all files in \\DOS directory",
    "   ===> QFLAG \\DOS\\*.*",
    dots,
    "  Reset ARCHIVE attribute for all *.BAK files on the disk",
    "   ===> QFLAG *.BAK /S/AN",
    dots,
    "  Set all .ARC files to READONLY status",
    "   ===> QFLAG *.ARC /S/RY",
    dots,
    "~",
    // Pages 3 and 4: where the program comes from.
    "About QFLAG:",
    " ",
    rule68,
    "   QFLAG is one of four small utilities for DOS batch files:",
    "   QFLAG, QSTAMP, QSPACE and QTODAY.",
    rule68,
    "   It changes nothing but the attributes of the files you select,",
    "   and with /T it changes nothing at all.",
    rule68,
    "~",
    "Questions and problems:",
    " ",
    rule68,
    "   This copy carries no warranty and no support address.",
    "   For questions or problems, ask whoever supplied your copy.",
    rule68,
    "~~",
};

const HelpText qflag_help = {
    "QFLAG    Version 1.0   10/15/86   Attribute tool for DOS files",
    "---------------------------------------------------------------------",
    help_footer,
    help_lines,
};
