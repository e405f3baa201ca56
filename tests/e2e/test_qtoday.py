"""qtoday end to end: the real binary on a temporary drive."""
import os
import signal
import subprocess
import time
import unittest

from harness import Drive, program, run

USING = b"Using log file \\QTODAY.DAT\r\n"
NOT_DONE = b"Return=1, Action not performed today\r\n"
DONE = b"Return=0, Action already completed today\r\n"

HELP = (
    b"QTODAY V 1.0   Once-a-day task marker for DOS batch files\r\n"
    b"-------------------------------------------------\r\n"
    b"\r\n"
    b"Sets DOS ERRORLEVEL indicator to indicate if a task has been\r\n"
    b"completed today or not.  Useful to have things done automatically\r\n"
    b"once per day.\r\n"
    b"\r\n"
    b"   ERRORLEVEL    0 = Done today         1 = Not done today.\r\n"
    b"\r\n"
    b"   In DOS .BAT file use command like the following:\r\n"
    b"   ==> if errorlevel 1 echo Good Morning. Good to see you today.\r\n"
    b"\r\n"
    b"QTODAY logfilename [options]\r\n"
    b"\r\n"
    b"     logfilename  -- A filename/pathname that will be used to\r\n"
    b"                     store the status.  If omitted QTODAY.DAT.\r\n"
    b"\r\n"
    b"     /H     --  HELP\r\n"
    b"     /N     --  Just return value, don't indicate done today\r\n"
    b"     /R     --  Reset to not done today\r\n"
    b"     /T     --  Print messages showing what is happening\r\n"
)


# The clock every run sees, unless a test picks its own: the host's could
# pass midnight between a run and the check of the day it gave, or between
# two runs that must fall on the same day.
NOW = "2026-05-20 12:00:00"
TODAY = (2026, 5, 20)


def qtoday_run(*words, **kw):
    kw.setdefault("faketime", NOW)
    return run("qtoday", *words, **kw)


def day_of(path):
    """The local calendar day of a file's modification time."""
    return time.localtime(os.stat(path).st_mtime)[:3]


def dated(path, days_ago, hour=12):
    """Gives a file the local time `hour`:00 of a day some days before TODAY."""
    year, month, day = TODAY
    t = time.mktime((year, month, day - days_ago, hour, 0, 0, 0, 0, -1))
    os.utime(path, (t, t))
    return time.localtime(t)[:3]


class DailyMarker(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)

    def qtoday(self, *words, **kw):
        return qtoday_run(*words, drives={"C": self.drive.root}, cwd=self.drive.root, **kw)

    def marker(self, name="QTODAY.DAT"):
        return self.drive.path(name)

    def test_first_run_of_the_day_marks_it_and_the_second_sees_it(self):
        r = self.qtoday()
        self.assertEqual((r.code, r.out), (1, b""))
        self.assertEqual(os.path.getsize(self.marker()), 0)
        self.assertEqual(day_of(self.marker()), TODAY)
        self.assertEqual(os.getxattr(self.marker(), "user.DOSATTRIB"), b"0x20")
        self.assertEqual(self.qtoday().code, 0)

    def test_trace_lines(self):
        cases = [
            # words, marker days ago (None: no marker), output, exit code
            (["/T"], None, USING + NOT_DONE, 1),
            (["/T"], 0, USING + DONE, 0),
            (["/t/n"], 1, USING + NOT_DONE, 1),
            (["/T/N"], -3, USING + DONE, 0),  # a marker dated in the future counts as done
            (["/R/T"], 1, USING, 0),
            (["/R/T"], None, USING, 0),
            (["/R/T"], 0, USING + b"Reset to action not done today\r\n", 0),
        ]
        for words, age, out, code in cases:
            with self.subTest(words=words, age=age):
                if os.path.exists(self.marker()):
                    os.unlink(self.marker())
                if age is not None:
                    self.drive.add("QTODAY.DAT")
                    dated(self.marker(), age)
                r = self.qtoday(*words)
                self.assertEqual((r.out, r.code), (out, code))

    def test_check_only_leaves_the_marker_alone(self):
        r = self.qtoday("/N")
        self.assertEqual(r.code, 1)
        self.assertFalse(os.path.exists(self.marker()))
        self.drive.add("QTODAY.DAT", b"old contents")
        yesterday = dated(self.marker(), 1)
        self.assertEqual(self.qtoday("/N").code, 1)
        self.assertEqual(day_of(self.marker()), yesterday)
        self.assertEqual(os.path.getsize(self.marker()), 12)

    def test_reset_dates_todays_marker_back(self):
        self.assertEqual(self.qtoday().code, 1)
        r = self.qtoday("/R")
        self.assertEqual((r.code, r.out), (0, b""))
        self.assertLess(day_of(self.marker()), TODAY)
        self.assertEqual(self.qtoday().code, 1)

    def test_reset_leaves_an_older_marker_as_it_was(self):
        self.drive.add("QTODAY.DAT")
        before = dated(self.marker(), 5)
        r = self.qtoday("/R")
        self.assertEqual((r.code, r.out), (0, b""))
        self.assertEqual(day_of(self.marker()), before)

    def test_reset_on_the_first_of_a_month(self):
        # Today's date word less one is day 0 of the month: still before today.
        t1 = "@2026-03-01 09:30:00"
        self.assertEqual(self.qtoday(faketime=t1).code, 1)
        self.assertEqual(self.qtoday("/R", faketime=t1).code, 0)
        self.assertEqual(day_of(self.marker()), (2026, 2, 28))
        self.assertEqual(time.localtime(os.stat(self.marker()).st_mtime)[3:5], (9, 30))
        self.assertEqual(self.qtoday(faketime=t1).code, 1)

    def test_day_boundary(self):
        self.assertEqual(self.qtoday(faketime="@2026-06-14 23:59:00").code, 1)
        self.assertEqual(self.qtoday(faketime="@2026-06-14 23:59:50").code, 0)
        self.assertEqual(self.qtoday(faketime="@2026-06-15 00:00:10").code, 1)
        self.assertEqual(self.qtoday(faketime="@2026-06-15 08:00:00").code, 0)

    def test_command_line_forms(self):
        cases = [
            # words, the marker file left behind (None: none), output, exit code
            (["LOG.DAT/T"], "LOG.DAT", b"Using log file LOG.DAT\r\n" + NOT_DONE, 1),
            (["/T/N"], None, USING + NOT_DONE, 1),
            (["A.DAT", "B.DAT"], "A.DAT", b"", 1),
            (["a.dat", "/t"], "a.dat", b"Using log file a.dat\r\n" + NOT_DONE, 1),
            (["A.DAT", "/X"], None, b"(X) is not a valid switch parameter.\r\n", 0),
            (["/TX"], None, b"(X) is not a valid switch parameter.\r\n", 0),
            (["/T", "X"], "QTODAY.DAT", USING + NOT_DONE, 1),
            (["/"], None, b"() is not a valid switch parameter.\r\n", 0),
            (["A.DAT/ /q"], None, b"(/q) is not a valid switch parameter.\r\n", 0),
            (["/T/H/X"], None, HELP, 0),
            (["/h"], None, HELP, 0),
        ]
        for words, made, out, code in cases:
            with self.subTest(words=words):
                with Drive() as d:
                    r = qtoday_run(*words, drives={"C": d.root}, cwd=d.root)
                    self.assertEqual((r.out, r.code), (out, code))
                    self.assertEqual(sorted(os.listdir(d.root)), [made] if made else [])

    def test_marker_in_a_subdirectory_and_on_another_drive(self):
        other = Drive({"LOGS/": b""})
        self.addCleanup(other.cleanup)
        self.drive.add("WORK/")
        r = qtoday_run("D:\\LOGS\\DAILY.DAT", drives={"C": self.drive.root, "D": other.root},
                cwd=self.drive.path("WORK"))
        self.assertEqual(r.code, 1)
        self.assertTrue(os.path.exists(other.path("LOGS/DAILY.DAT")))
        r = qtoday_run("/T", drives={"C": self.drive.root}, cwd=self.drive.path("WORK"))
        self.assertTrue(os.path.exists(self.drive.path("QTODAY.DAT")), "the default is in the root")

    def test_create_failures_keep_the_exit_code_of_the_date(self):
        # A read-only marker cannot be re-created; its date still decides.
        self.drive.add("RO.DAT")
        os.chmod(self.drive.path("RO.DAT"), 0o444)
        r = self.qtoday("RO.DAT")
        self.assertEqual(r.out, b"DOS file error 5 creating log file RO.DAT\r\n")
        self.assertEqual(r.code, 0)
        dated(self.drive.path("RO.DAT"), 2)
        self.assertEqual(self.qtoday("RO.DAT").code, 1)

        # A directory is no marker, whatever its date; create fails.
        self.drive.add("MARK/")
        r = self.qtoday("MARK")
        self.assertEqual((r.code, r.out), (1, b"DOS file error 5 creating log file MARK\r\n"))

        # A missing directory: not done, and the create says why.
        r = self.qtoday("NODIR\\X.DAT/T")
        self.assertEqual(r.out, b"Using log file NODIR\\X.DAT\r\n"
                                b"DOS file error 3 creating log file NODIR\\X.DAT\r\n" + NOT_DONE)
        self.assertEqual(r.code, 1)

        # A drive that is not mapped.
        r = self.qtoday("Q:X.DAT")
        self.assertEqual((r.code, r.out), (1, b"DOS file error 15 creating log file Q:X.DAT\r\n"))

    def test_only_a_file_is_a_marker(self):
        # Wildcards would find unrelated entries, a directory's date is no
        # marker's: not done, and the create says why none can be made.
        self.drive.add("TODAY.TXT")
        dated(self.drive.path("TODAY.TXT"), 0)
        self.drive.add("SUB/")
        cases = [
            # words, output, files made
            (["*.*"], b"DOS file error 3 creating log file *.*\r\n"),
            (["*.TXT"], b"DOS file error 3 creating log file *.TXT\r\n"),
            (["TODAY.TX?"], b"DOS file error 3 creating log file TODAY.TX?\r\n"),
            (["SUB"], b"DOS file error 5 creating log file SUB\r\n"),
            (["SUB/T"], b"Using log file SUB\r\nDOS file error 5 creating log file SUB\r\n" + NOT_DONE),
            (["/N", "*.*"], b""),
        ]
        before = sorted(os.listdir(self.drive.root))
        for words, out in cases:
            with self.subTest(words=words):
                r = self.qtoday(*words)
                self.assertEqual((r.code, r.out), (1, out))
                self.assertEqual(sorted(os.listdir(self.drive.root)), before)
        # A reset finds nothing to reset.
        self.assertEqual(self.qtoday("*.*/R").code, 0)
        self.assertEqual(day_of(self.drive.path("TODAY.TXT")), TODAY)

    def test_a_marker_with_data_is_re_dated_not_emptied(self):
        # A report typed as the marker by mistake, or a hard link to one.
        self.drive.add("REPORT.TXT", b"a month of work")
        os.link(self.drive.path("REPORT.TXT"), self.drive.path("LINK.DAT"))
        for name in ["REPORT.TXT", "LINK.DAT"]:
            with self.subTest(name=name):
                dated(self.drive.path(name), 3)
                r = self.qtoday(name)
                self.assertEqual((r.code, r.out), (1, b""))
                self.assertEqual(day_of(self.drive.path(name)), TODAY)
                with open(self.drive.path("REPORT.TXT"), "rb") as f:
                    self.assertEqual(f.read(), b"a month of work")
                self.assertEqual(self.qtoday(name).code, 0)
        # An empty marker is made afresh as before; so is a missing one.
        self.drive.add("EMPTY.DAT")
        dated(self.drive.path("EMPTY.DAT"), 3)
        self.assertEqual(self.qtoday("EMPTY.DAT").code, 1)
        self.assertEqual(day_of(self.drive.path("EMPTY.DAT")), TODAY)
        self.assertEqual(os.getxattr(self.drive.path("EMPTY.DAT"), "user.DOSATTRIB"), b"0x20")

    def test_a_typed_name_beyond_ascii_is_found_again(self):
        # The words reach DOS in code page 437 and a created name reaches the
        # host in UTF-8: the marker is the host file CAFÉ.DAT.
        for run_no, code in [(1, 1), (2, 0), (3, 0)]:
            with self.subTest(run=run_no):
                r = self.qtoday("CAFÉ.DAT/T")
                self.assertEqual(r.code, code, r.out)
                self.assertTrue(r.out.startswith(b"Using log file CAF\x90.DAT\r\n"), r.out)
        self.assertEqual(sorted(os.listdir(self.drive.root)), ["CAFÉ.DAT"])
        # A name DOS cannot hold is refused by the create: nothing is made.
        r = self.qtoday(".DAT")
        self.assertEqual((r.code, r.out), (1, b"DOS file error 3 creating log file .DAT\r\n"))
        self.assertEqual(sorted(os.listdir(self.drive.root)), ["CAFÉ.DAT"])
        # A character code page 437 lacks never reaches the program.
        r = self.qtoday("NOTE\u20ac.DAT")
        self.assertEqual((r.code, r.out), (2, b""))
        self.assertEqual(r.err, "qtools: \"NOTE\u20ac.DAT\" holds a character code page 437 "
                                "does not have\n".encode())
        self.assertEqual(sorted(os.listdir(self.drive.root)), ["CAFÉ.DAT"])

    def test_reset_of_a_read_only_marker_still_works(self):
        self.drive.add("RO.DAT")
        os.chmod(self.drive.path("RO.DAT"), 0o444)
        r = self.qtoday("RO.DAT/R")
        self.assertEqual((r.code, r.out), (0, b""))
        self.assertLess(day_of(self.drive.path("RO.DAT")), TODAY)

    def test_long_texts_are_refused_not_cut(self):
        name = "\\" + "\\".join(["ABCDEFGH"] * 8) + ".DAT"
        r = self.qtoday(name)
        self.assertEqual(r.out, b"Log file name too long (" + name.encode() + b")\r\n")
        self.assertEqual(r.code, 0)
        r = self.qtoday("/T" * 40)
        self.assertTrue(r.out.startswith(b"Too many switches ("))
        self.assertEqual(os.listdir(self.drive.root), [])


class StartUp(unittest.TestCase):
    """What the machine's start-up does around the tool."""

    def test_tail_is_split_at_blanks_and_tabs_into_at_most_32_words(self):
        with Drive() as d:
            r = qtoday_run("A.DAT\t/T", drives={"C": d.root}, cwd=d.root)
            self.assertEqual(r.out, b"Using log file A.DAT\r\n" + NOT_DONE)
            filler = ["x"] * 29
            r = qtoday_run("A.DAT", *filler, "/T", drives={"C": d.root}, cwd=d.root)
            self.assertIn(b"Using log file", r.out, "the 31st word is read")
            r = qtoday_run("A.DAT", *filler, "x", "/T", drives={"C": d.root}, cwd=d.root)
            self.assertEqual(r.out, b"", "the 32nd word is dropped")

    def test_unset_drives_root_c_at_the_starting_directory(self):
        with Drive({"SUB/": b""}) as d:
            r = qtoday_run("/T", cwd=d.path("SUB"))
            self.assertEqual(r.code, 1)
            self.assertTrue(os.path.exists(d.path("SUB/QTODAY.DAT")))

    def test_closed_output_pipe_ends_quietly(self):
        with Drive() as d:
            env = dict(os.environ, QTOOLS_DRIVES=f"C={d.root}")
            # The reader is gone before the program starts writing.
            read_end, write_end = os.pipe()
            os.close(read_end)
            p = subprocess.Popen([program("qtoday"), "/H"], stdout=write_end,
                                 stderr=subprocess.PIPE, env=env, cwd=d.root)
            os.close(write_end)
            err = p.stderr.read()
            p.stderr.close()
            p.wait(timeout=120)
            self.assertEqual(err, b"")
            self.assertEqual(p.returncode, -signal.SIGPIPE)

    def test_output_to_a_file_is_the_bytes_unchanged(self):
        with Drive() as d:
            out_path = d.path("out.txt")
            with open(out_path, "wb") as f:
                p = subprocess.run([program("qtoday"), "/H"], stdout=f, cwd=d.root,
                                   env=dict(os.environ, QTOOLS_DRIVES=f"C={d.root}"))
            self.assertEqual(p.returncode, 0)
            with open(out_path, "rb") as f:
                self.assertEqual(f.read(), HELP)


if __name__ == "__main__":
    unittest.main()
