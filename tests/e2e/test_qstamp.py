"""qstamp end to end: the real binary re-dating files on temporary drives."""
import datetime
import os
import shutil
import subprocess
import time
import unittest

from harness import Drive, program, run

NOW = "2026-03-01 08:00:00"
# Counts of days back reach dates the two-digit years can hold only while
# today is before 2000.
THEN = "1998-03-01 08:00:00"
ERROR_LINE = b"Error.  Enter QSTAMP without parameters for help.\r\n"
TEST_NOTICE = b"TEST specified, no data or files will be changed\r\n"
TEST_DONE = b"TEST specified so no files were actually processed\r\n"
RULE = b"-" * 68 + b"\r\n"

HELP = (
    b"QSTAMP     Version 1.2   May. 1988   Directory date and time stamper\r\n"
    + RULE
    + b"QSTAMP resets date and time in directory entrys for files\r\n"
    + RULE
    + b"Command: QSTAMP file_spec  [switches (below)]\r\n"
    b"  file_spec    =  Just like DOS copy command\r\n"
    b" \r\n"
    b"  /T = Test command parameters.  Don't actually process files\r\n"
    b" \r\n"
    b"  *** if /N or /I are not specified, current date and time used ***\r\n"
    b"  /N:mm/dd/yy or mm-dd-yy or ddmmmyy = New date to assign \r\n"
    b"  /I:hh:mm    = New time to assign (24 hour clock) \r\n"
    b" \r\n"
    b"  /D: [(] [)] [=]  days/date = Select based on date or days\r\n"
    b"  /F:filename = First - Start when this file found in directory scan\r\n"
    b"  /L:filename = Last  - Stop after this file is processed\r\n"
    b"  /A = DOS Archive.  Process files updated since last backup\r\n"
    b"  /M = More.  Stop at end of each screen of output \r\n"
    b"  /P = Pause before each file is processed.  Ask of OK\r\n"
    + RULE
    + b"  Part of the QTOOLS set of DOS batch file utilities.\r\n"
    b"  Please report problems to the supplier of your copy,\r\n"
    b"  naming the version shown on the first line.\r\n"
)

# The stamp every selection test gives, 25 December 1987 at 13:45.
NEW = "/N:12-25-87/I:13:45"
NEW_STAMP = (1987, 12, 25, 13, 45, 0)


def stamp(path, year, month, day, hour=12, minute=0, second=0):
    """Gives a file a local modification time."""
    t = time.mktime((year, month, day, hour, minute, second, 0, 0, -1))
    os.utime(path, (t, t))


def stamp_of(path):
    return time.localtime(os.stat(path).st_mtime)[:6]


def listed(name, number, old_date, old_time, new_date=" 25DEC87", new_time="  1:45p"):
    return (f"#{number:3d} -- Changed  {name:<13s}  from {old_date} {old_time} to {new_date} {new_time}\r\n"
            .encode())


def closing(count, test=False):
    return b"\r\n" + (TEST_DONE if test else b"") + f"Selected {count} files.\r\n".encode()


class StampCase(unittest.TestCase):
    """A drive C: whose root is the fixture directory, current at its root."""

    files = {}

    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)
        for name, (y, mo, d, attr) in self.files.items():
            path = self.drive.add(name, name)
            if attr is not None:
                os.setxattr(path, "user.DOSATTRIB", b"0x%x" % attr)
            if attr is not None and attr & 1:
                os.chmod(path, 0o444)
            stamp(path, y, mo, d)

    def qstamp(self, *words, cwd=None, **kw):
        return run("qstamp", *words, drives={"C": self.drive.root},
                   cwd=cwd or self.drive.root, **kw)

    def stamps(self):
        return {n: stamp_of(self.drive.path(n)) for n in self.files}

    def changed(self, before):
        return sorted(n for n, s in self.stamps().items() if s != before[n])


class Help(StampCase):
    def test_no_words_shows_the_help(self):
        r = self.qstamp()
        self.assertEqual((r.code, r.out), (0, HELP))


class NewStamp(StampCase):
    files = {"a.txt": (1988, 1, 5, None), "REPORT.TXT": (1988, 1, 5, None)}

    def test_default_is_the_current_date_and_time(self):
        r = self.qstamp("*.TXT", faketime=NOW)
        self.assertEqual(r.code, 0, r.out)
        for name in self.files:
            # The clock runs on from the faked start; seconds may have passed.
            self.assertEqual(stamp_of(self.drive.path(name))[:5], (2026, 3, 1, 8, 0))
        # A date from 2000 on shows by the last two digits of its year.
        self.assertEqual(r.out, listed("A.TXT", 1, "  5JAN88", " 12:00p", "  1MAR26", "  8:00a")
                         + listed("REPORT.TXT", 2, "  5JAN88", " 12:00p", "  1MAR26", "  8:00a")
                         + closing(2))

    def test_new_date_and_time_forms(self):
        cases = [
            ("/N:12-25-87/I:13:45", (1987, 12, 25, 13, 45, 0)),
            ("/n:25dec87", (1987, 12, 25, 8, 0)),
            ("/N:(25DEC87", (1987, 12, 25, 8, 0)),  # the comparison means nothing here
            ("/N:12-31-99/I:0:00", (1999, 12, 31, 0, 0, 0)),
            ("/N:=5", (1998, 2, 24, 8, 0), THEN),  # five days back
            ("/N:0/I:23:59", (1998, 3, 1, 23, 59, 0), THEN),
            ("/N:-1", (1998, 3, 2, 8, 0), THEN),
            # A count of days from 2000 on names the real day, which a
            # directory entry holds although no two-digit year shows it.
            ("/N:5/I:9:00", (2026, 2, 24, 9, 0, 0)),
            ("/I:10:30", (2026, 3, 1, 10, 30, 0)),
            ("/IX7:15", (2026, 3, 1, 7, 15, 0)),    # the character after I is passed over
            ("/I:7:5/N:1-2-88", (1988, 1, 2, 7, 5, 0)),
            ("/N:1-1-80/N:2-2-88", (1988, 2, 2, 8, 0)),  # the later value wins
            # Two digits 00 to 79 are 2000 to 2079; slashes are separators,
            # as the help offers them.
            ("/N:12-25-26", (2026, 12, 25, 8, 0)),
            ("/N:12/25/26", (2026, 12, 25, 8, 0)),
            ("/N:12/25/87", (1987, 12, 25, 8, 0)),
            ("/N:1/1/00/I:0:00", (2000, 1, 1, 0, 0, 0)),
            ("/N:25dec26", (2026, 12, 25, 8, 0)),
            ("/N:12-31-79", (2079, 12, 31, 8, 0)),
            ("/N:(12/25/26/I:13:45", (2026, 12, 25, 13, 45, 0)),
        ]
        for switches, expected, *when in cases:
            with self.subTest(switches=switches):
                r = self.qstamp("REPORT.TXT" + switches, faketime=(when or [NOW])[0])
                self.assertEqual(r.code, 0, r.out)
                got = stamp_of(self.drive.path("REPORT.TXT"))
                self.assertEqual(got[:len(expected)], expected)

    def test_listing_bytes(self):
        path = self.drive.path("REPORT.TXT")
        stamp(path, 1988, 1, 5, 12, 5)
        r = self.qstamp("REPORT.TXT", NEW)
        self.assertEqual(r.out, listed("REPORT.TXT", 1, "  5JAN88", " 12:05p") + closing(1))
        self.assertEqual(stamp_of(path), NEW_STAMP)
        with open(path) as f:
            self.assertEqual(f.read(), "REPORT.TXT")

    def test_dates_from_2000_on_are_shown(self):
        path = self.drive.path("REPORT.TXT")
        stamp(path, 2005, 12, 24, 16, 22)
        r = self.qstamp("REPORT.TXT/N:12/24/26/I:16:22/T")
        # /T after a date written with slashes is still a switch.
        self.assertEqual(r.out, TEST_NOTICE + listed("REPORT.TXT", 1, " 24DEC05", "  4:22p",
                                                     " 24DEC26", "  4:22p") + closing(1, test=True))
        self.assertEqual(stamp_of(path), (2005, 12, 24, 16, 22, 0))
        r = self.qstamp("REPORT.TXT/N:1-5-26/I:9:05")
        self.assertEqual(r.out, listed("REPORT.TXT", 1, " 24DEC05", "  4:22p", "  5JAN26", "  9:05a")
                         + closing(1))
        self.assertEqual(stamp_of(path), (2026, 1, 5, 9, 5, 0))

    def test_days_back_after_2079(self):
        # Today's day number goes on past 2079; every date an entry holds
        # is in reach.
        late = "2090-06-15 08:00:00"
        today = datetime.date(2090, 6, 15)
        for count in (5, -5, 0, 20000, 40000, -6000):
            with self.subTest(count=count):
                r = self.qstamp("REPORT.TXT/N:%d/I:8:00" % count, faketime=late)
                self.assertEqual(r.code, 0, r.out)
                day = today - datetime.timedelta(days=count)
                self.assertEqual(stamp_of(self.drive.path("REPORT.TXT")),
                                 (day.year, day.month, day.day, 8, 0, 0))

    def test_test_mode_changes_nothing(self):
        before = self.stamps()
        r = self.qstamp("*.*/T", NEW)
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, TEST_NOTICE
                         + listed("A.TXT", 1, "  5JAN88", " 12:00p")
                         + listed("REPORT.TXT", 2, "  5JAN88", " 12:00p")
                         + closing(2, test=True))
        self.assertEqual(self.stamps(), before)


class Refusals(StampCase):
    files = {"A.TXT": (1988, 1, 5, None), "WORK/X.BAK": (1988, 1, 5, None)}

    def test_refused_command_lines(self):
        bad = b"(%s) is not a valid switch parameter.\r\n"
        cases = [
            (["*.TXT/TP"], bad % b"P"),
            (["*.TXT/X/T"], bad % b"X/T"),
            (["*.TXT/"], bad % b""),
            (["*.TXT", "/T/Q"], bad % b"Q"),  # the TEST notice waits for the whole switch text
            (["*.TXT/T/TP"], bad % b"P"),
            (["/T", "*.TXT"], TEST_NOTICE + b"Error, file specification not entered\r\n"),
            (["*.TXT/F"], b"Invalid First parm.  Use F:filename\r\n"),
            (["*.TXT/F:/T"], b"Invalid First parm.  Use F:filename\r\n"),
            (["*.TXT/L"], b"Invalid Last parm.  Use L:filename\r\n"),
            (["*.TXT/L:"], b"Invalid Last parm.  Use L:filename\r\n"),
            (["*.TXT/N:13-45-87"], b"Date entered (D:13-45-87) is not valid.\r\n"),
            (["*.TXT/N:13/45/87"], b"Date entered (D:13-45-87) is not valid.\r\n"),
            (["*.TXT/N:12/25/2026"], b"Date entered (D:12-25-2026) is not valid.\r\n"),
            (["*.TXT/N:2-29-01"], b"Date entered (D:2-29-01) is not valid.\r\n"),
            (["*.TXT/N:12/25/26/Q"], bad % b"Q"),  # a "/" before a letter ends the date
            (["*.TXT/N:"], b"Date entered (D:) is not valid.\r\n"),
            (["*.TXT/D:5x"], b"Date entered (D:5x) is not valid.\r\n"),
            (["*.TXT/D12-25-87"], b"Date entered (D12-25-87) is not valid.\r\n"),
            (["*.TXT/I:25:00"], b"Invalid time value specified (25:00)\r\n"),
            (["*.TXT/I:1230"], b"Invalid time value specified (1230)\r\n"),
            (["*.TXT/I"], b"Invalid time value specified ()\r\n"),
            (["C:\\NOPE\\*.TXT/T"], TEST_NOTICE + b"From file or path does not exist\r\n"),
            (["C:\\WORK\\*.TXT"], b"From file or path does not exist\r\n"),
            # Texts longer than their buffers are refused, never cut.
            (["*.TXT/F:" + "A" * 30], b"File name too long (" + b"A" * 29 + b")\r\n"),
            (["*.TXT/L:" + "B" * 30 + "/T"], b"File name too long (" + b"B" * 29 + b")\r\n"),
            (["C:\\" + "X" * 64], b"File specification too long (C:\\" + b"X" * 64 + b")\r\n"),
            (["*.TXT/D:" + "1" * 78], b"Switch value too long (D:" + b"1" * 77 + b")\r\n"),
            # A DOS command line never fills the switch text; these words do.
            (["*.TXT", "/T" * 36, "/T" * 36, "/A/M"], b"Too many switches (/A/M)\r\n"),
        ]
        for words, message in cases:
            with self.subTest(words=words[:2]):
                before = self.stamps()
                r = self.qstamp(*words)
                self.assertEqual((r.code, r.out), (1, message + ERROR_LINE))
                self.assertEqual(self.stamps(), before)

    def test_longest_texts_that_fit(self):
        # 29 characters of name and 66 of specification are taken.
        r = self.qstamp("*.TXT/F:" + "A" * 29 + "/L:" + "B" * 29 + "/T")
        self.assertEqual(r.out, TEST_NOTICE + b"Beginning with file " + b"A" * 29 + b"\r\n"
                         + b"Ending with file " + b"B" * 29 + b"\r\n" + closing(0, test=True))
        spec = "C:\\" + "X" * 63
        r = self.qstamp(spec)
        self.assertEqual((r.code, r.out), (1, b"From file or path does not exist\r\n" + ERROR_LINE))


# Days on which the limits of a count of days are tried: a day of this
# decade, and one near each end of what a directory entry holds.
COUNT_DAYS = [datetime.date(2026, 12, 26), datetime.date(1980, 1, 10), datetime.date(2107, 12, 20)]


class CountLimits(StampCase):
    """A count of days that lands outside 1980 to 2107 is refused as an
    invalid typed date is, and stamps nothing; the count that lands on
    either end is taken. The ends move with today's date."""

    files = {"A.TXT": (1988, 1, 5, None), "B.TXT": (1990, 6, 1, 0x20)}

    def test_counts_past_either_end(self):
        for today in COUNT_DAYS:
            when = today.isoformat() + " 08:00:00"
            to_1980 = (today - datetime.date(1980, 1, 1)).days
            to_2107 = (today - datetime.date(2107, 12, 31)).days
            refused = ["%d" % (to_1980 + 1), "%+d" % (to_2107 - 1), "99999", "-99999"]
            if today.year == 2026:
                refused += ["20000", "-29590", "+29590"]
            for count in refused:
                with self.subTest(today=today, count=count):
                    before = self.stamps()
                    r = self.qstamp("*.TXT/N:" + count, faketime=when)
                    self.assertEqual((r.code, r.out),
                                     (1, b"Date entered (D:%s) is not valid.\r\n" % count.encode()
                                      + ERROR_LINE))
                    self.assertEqual(self.stamps(), before)
            for count, day in ((to_1980, (1980, 1, 1)), (to_2107, (2107, 12, 31))):
                with self.subTest(today=today, count=count):
                    r = self.qstamp("A.TXT/N:%d/I:9:00" % count, faketime=when)
                    self.assertEqual(r.code, 0, r.out)
                    self.assertEqual(stamp_of(self.drive.path("A.TXT")), day + (9, 0, 0))


class Selection(StampCase):
    files = {
        "A.TXT": (1988, 1, 4, 0x20),
        "B.TXT": (1988, 1, 5, 0x00),
        "C.TXT": (1988, 1, 6, 0x20),
        "D.TXT": (1988, 1, 5, 0x22),  # hidden: never found
        "E.TXT": (1988, 1, 7, 0x01),  # read-only: stamped like any other
        "F.DOC": (1988, 1, 5, 0x24),  # system: never found
        "WORK/X.BAK": (1988, 1, 5, None),
        "WORK/Y.BAK": (1988, 1, 5, None),
    }

    def test_selections(self):
        cases = [
            (["*.*"], ["A.TXT", "B.TXT", "C.TXT", "E.TXT"]),
            (["*.TXT/D:(1-5-88"], ["A.TXT"]),
            (["*.TXT/D:=01/05/88"], ["B.TXT"]),
            (["*.TXT/d:)5JAN88"], ["C.TXT", "E.TXT"]),
            (["*.TXT/D:1/5/88"], ["C.TXT", "E.TXT"]),  # slashes inside a /D: date are dashes
            (["*.TXT/D:1/5/88/A"], ["C.TXT"]),
            (["*.TXT/A"], ["A.TXT", "C.TXT"]),
            (["*.TXT/F:b.txt"], ["B.TXT", "C.TXT", "E.TXT"]),
            (["*.TXT/L:C.TXT"], ["A.TXT", "B.TXT", "C.TXT"]),
            (["*.TXT/F:B.TXT/L:B.TXT"], ["B.TXT"]),
            (["*.TXT/F:B.TXT/L:C.TXT/A"], ["C.TXT"]),
            (["*.TXT/F:NONE.TXT"], []),
            (["*.TXT/F:C.TXT/L:A.TXT"], []),  # the last name comes first and ends the run
            (["*.TXT/F:D.TXT"], []),          # a hidden file is never met
            (["?.TXT/D:(1-5-88", "/A"], ["A.TXT"]),
            (["NONE.*"], []),
            (["WORK"], []),                    # a directory named without a backslash is a pattern
            (["C:"], []),                      # the drive alone: an empty name pattern
            (["C:*.TXT/A"], ["A.TXT", "C.TXT"]),
            (["C:\\*.TXT/L:A.TXT"], ["A.TXT"]),
            (["C:\\WORK"], ["WORK/X.BAK", "WORK/Y.BAK"]),
            (["C:\\WORK\\Y.*"], ["WORK/Y.BAK"]),
            (["C:\\WOR?"], []),                # a pattern matching a directory names no directory
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.setUp()
                before = self.stamps()
                r = self.qstamp(*words, NEW)
                self.assertEqual(r.code, 0, r.out)
                self.assertEqual(self.changed(before), expected)
                for n in expected:
                    self.assertEqual(stamp_of(self.drive.path(n)), NEW_STAMP)
                self.assertTrue(r.out.endswith(closing(len(expected))), r.out)
                self.assertEqual(r.out.count(b" -- Changed  "), len(expected))

    def test_attributes_are_left_alone(self):
        self.qstamp("*.TXT", NEW)
        self.assertEqual(os.getxattr(self.drive.path("A.TXT"), "user.DOSATTRIB"), b"0x20")
        self.assertEqual(os.getxattr(self.drive.path("E.TXT"), "user.DOSATTRIB"), b"0x1")
        self.assertEqual(os.stat(self.drive.path("E.TXT")).st_mode & 0o777, 0o444)

    def test_days_back(self):
        for name, day in (("A.TXT", (1998, 2, 20)), ("B.TXT", (1998, 2, 9)), ("C.TXT", (1998, 1, 15))):
            stamp(self.drive.path(name), *day)
        cases = [
            ("/D:20", ["A.TXT"]),            # after 9 February
            ("/D:(20", ["C.TXT", "E.TXT"]),  # before it
            ("/D:=20", ["B.TXT"]),
            ("/D:=9", ["A.TXT"]),
            ("/D:)-3", []),                  # after a day three days ahead
            ("/D:(-3", ["A.TXT", "B.TXT", "C.TXT", "E.TXT"]),
            ("/D:=+", []),
        ]
        for switch, expected in cases:
            with self.subTest(switch=switch):
                r = self.qstamp("*.TXT" + switch + "/T", faketime=THEN)
                names = [line.split()[4].decode() for line in r.out.split(b"\r\n")
                         if b" -- Changed  " in line]
                self.assertEqual(names, expected)

    def test_first_and_last_header_lines(self):
        r = self.qstamp("*.TXT/F:b.txt/L:c.txt", NEW)
        self.assertEqual(r.out, b"Beginning with file B.TXT\r\nEnding with file C.TXT\r\n"
                         + listed("B.TXT", 1, "  5JAN88", " 12:00p")
                         + listed("C.TXT", 2, "  6JAN88", " 12:00p") + closing(2))

    def test_current_directory_is_searched(self):
        r = self.qstamp("*.BAK/L:X.BAK", NEW, cwd=self.drive.path("WORK"))
        self.assertEqual(r.out, b"Ending with file X.BAK\r\n"
                         + listed("X.BAK", 1, "  5JAN88", " 12:00p") + closing(1))
        self.assertEqual(stamp_of(self.drive.path("WORK/X.BAK")), NEW_STAMP)


NOBODY = 65534


class DosErrors(unittest.TestCase):
    """DOS refusing an open or a new stamp: run as an ordinary user, who may
    re-date only the files it owns and read only the files it may."""

    def setUp(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            raise unittest.SkipTest("needs root and setpriv to run as another user")
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)
        os.chmod(self.drive.root, 0o755)

    def add(self, name, owner, mode=0o644):
        path = self.drive.add(name, name)
        os.chown(path, owner, owner)
        os.chmod(path, mode)
        stamp(path, 1988, 1, 5)
        return path

    def qstamp_as_nobody(self, *words):
        env = dict(os.environ, QTOOLS_DRIVES=f"C={self.drive.root}", QTOOLS_SPEAKER="off")
        p = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                            program("qstamp"), *words], cwd=self.drive.root, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return p.returncode, p.stdout

    def test_errors_end_the_run_at_once(self):
        cases = [
            # a file DOS may not open, and one whose stamp it may not set
            ((0, 0o600), b"Error 5 reading input file C:\\B.TXT\r\n"),
            ((0, 0o644), b"DOS error 5 setting file's date stamp C:\\B.TXT\r\n"),
        ]
        for (owner, mode), message in cases:
            with self.subTest(mode=oct(mode)):
                a = self.add("A.TXT", NOBODY)
                b = self.add("B.TXT", owner, mode)
                c = self.add("C.TXT", NOBODY)
                code, out = self.qstamp_as_nobody("*.TXT", NEW)
                # No closing lines; the file stamped before keeps its stamp.
                self.assertEqual((code, out), (2, listed("A.TXT", 1, "  5JAN88", " 12:00p") + message))
                self.assertEqual([stamp_of(p) for p in (a, b, c)],
                                 [NEW_STAMP, (1988, 1, 5, 12, 0, 0), (1988, 1, 5, 12, 0, 0)])


if __name__ == "__main__":
    unittest.main()
