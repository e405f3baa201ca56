"""qflag end to end: the real binary on temporary drives, with the
attributes kept in user.DOSATTRIB as the machine keeps them."""
import datetime
import os
import time
import unittest

from harness import Drive, run

BAD_LINE = b"Error.  Enter QFLAG without parameters for help.\r\n"
TEST_START = b"\r\nTEST specified, no files will be changed\r\n"
TEST_END = b"TEST specified so no files were actually changes\r\n"
ARCHIVE, READONLY, HIDDEN, SYSTEM = 0x20, 0x01, 0x02, 0x04
WORDS = ((ARCHIVE, "ARCHIVE  "), (READONLY, "READONLY "), (HIDDEN, "HIDDEN   "), (SYSTEM, "SYSTEM   "))


RULE66 = "  " + "-" * 66
HELP_PAGE_1 = ("QFLAG    Version 1.0   10/15/86   Attribute tool for DOS files\r\n"
               + "-" * 69 + "\r\n"
               "Press:  <PgDn> for more.   <PgUp> for previous.    <ESC> to quit."
               + "".join(ln + "\r\n" for ln in [
                   "QFLAG  Changes DOS attributes on user specified files.",
                   "-" * 68,
                   "Command: QFLAG file_spec (wildcards ok)    [switches (below)]",
                   RULE66,
                   "  /D: [(] [)] [=]  days/date = Select files based on date or days",
                   "  /F:filename = First - Start when this file found in directory scan",
                   "  /L:filename = Last  - Stop after this file is processed",
                   "  /M = More.  Stop at end of each screen of output ",
                   "  /O = Omit all the files matching filespec.  Process all others.",
                   "  /P = Pause before each file is processed.  Ask of OK.",
                   "  /S = System. Searches all directories for specified filespec.",
                   "  /SZ: [(] [)] Select files [<] or > file size.    /SZ:)10000",
                   "  /T = Test command parameters.  Show what would happen without /T.",
                   RULE66,
                   "  /SH = Select Hidden files     /SS = Select System files",
                   "  /SR = Select Readonly files   /SA = Select Changed (archive files)",
                   "  /SN = Select Files with Normal Attribute (Assumed if no other /Sx)",
                   RULE66,
                   "  /HY = Set Hidden attr. on         /HN = Set Hidden attr. off",
                   "  /SY = Set System attr. on         /SN = Set System attr. off",
                   "  /RY = Set Readonly attr. on       /RN = Set Readonly attr. off",
                   "  /AY = Set Archive attr. on        /AN = Set Archive attr. off",
               ])).encode()


def summary(changed, selected, size, test=False):
    return b"\r\n" + (TEST_END if test else b"") + (
        b"Changed %d of %d files containing %d characters\r\n" % (changed, selected, size))


def line(name, size, attr, updated=False, walk=False):
    """One listed file as the tool prints it, with its new attribute."""
    words = "".join(w for bit, w in WORDS if attr & bit)
    status = " -- UPDATED" if updated else " "
    column = "%-30s" if walk else "%-12s"
    return ((column + "%7d    %s %s\r\n") % (name, size, words, status)).encode()


def failed(*messages, test=False):
    """A command-line or specification error: its messages, the error line
    and a summary of zeros."""
    return b"".join(messages) + BAD_LINE + summary(0, 0, 0, test)


def local(y, m, d):
    return time.mktime((y, m, d, 12, 0, 0, 0, 0, -1))


class QflagTest(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)

    def add(self, rel, size=0, attr=None, date=None):
        """A file of `size` bytes; attr None leaves it without an xattr."""
        path = self.drive.add(rel, b"x" * size)
        if attr is not None:
            os.setxattr(path, "user.DOSATTRIB", b"0x%x" % attr)
            if attr & READONLY:
                os.chmod(path, 0o444)
        if date is not None:
            os.utime(path, (local(*date), local(*date)))
        return path

    def qflag(self, *words, cwd=""):
        return run("qflag", *words, drives={"C": self.drive.root}, cwd=self.drive.path(cwd))

    def attr(self, rel):
        return os.getxattr(self.drive.path(rel), "user.DOSATTRIB")


class Listing(QflagTest):
    def test_single_directory_listing_bytes(self):
        self.add("PLAIN.TXT", 12)
        self.add("ARC.DAT", 1234567, ARCHIVE)
        self.add("ALL.SYS", 3, ARCHIVE | READONLY | HIDDEN | SYSTEM)
        self.add("HID", 0, HIDDEN)
        self.drive.add("SUBDIR/")
        r = self.qflag("*.*")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, line("ALL.SYS", 3, 0x27) + line("ARC.DAT", 1234567, ARCHIVE)
                         + line("HID", 0, HIDDEN) + line("PLAIN.TXT", 12, 0)
                         + summary(0, 4, 1234582))

    def test_a_directory_of_many_long_names(self):
        # 3,000 names that all want PHOTO~HH.JPG, which has 1,296 forms:
        # each is listed once, under a name of its own, in name order.
        for n in range(3000):
            self.drive.add("photo_%04d.jpg" % n, b"x" * n)
        r = run("qflag", "*.*", drives={"C": self.drive.root}, cwd=self.drive.root, timeout=300)
        self.assertEqual(r.code, 0)
        rows = [ln.split() for ln in r.text.split("\n")[:-3]]
        names = [row[0] for row in rows]
        self.assertEqual(len(names), 3000)
        self.assertEqual(names, sorted(set(names)))
        self.assertEqual(sorted(int(row[1]) for row in rows), list(range(3000)))
        self.assertEqual(sum(1 for n in names if n[5] == "~"), 36 * 36)
        self.assertEqual(sum(1 for n in names if n[4] == "~"), 3000 - 36 * 36)
        self.assertTrue(r.out.endswith(summary(0, 3000, 2999 * 3000 // 2)))

    def test_specifications(self):
        self.add("TOP.BAK", 1)
        self.add("DOS/X.COM", 2)
        self.add("DOS/Y.BAK", 3)
        self.add("DOS/SUB/Z.BAK", 4)
        cases = [
            # words, current directory, names listed
            (["*.BAK"], "", ["TOP.BAK"]),
            (["\\DOS"], "", ["X.COM", "Y.BAK"]),
            (["\\dos\\*.bak"], "", ["Y.BAK"]),
            (["c:*.*"], "DOS", ["X.COM", "Y.BAK"]),
            ([".."], "DOS/SUB", ["X.COM", "Y.BAK"]),
            (["..\\*.COM"], "DOS/SUB", ["X.COM"]),
            (["."], "DOS/SUB", ["Z.BAK"]),
            (["\\"], "DOS", ["TOP.BAK"]),
            (["X.COM"], "DOS", ["X.COM"]),
            (["*.NONE"], "", []),
        ]
        for words, cwd, names in cases:
            with self.subTest(words=words, cwd=cwd):
                r = self.qflag(*words, cwd=cwd)
                self.assertEqual(r.code, 0)
                listed = [ln[:12].strip() for ln in r.text.split("\n")[:-3]]
                self.assertEqual(listed, names)

    def test_help_instead_of_a_run(self):
        # Without a specification the help pager is shown; standard input
        # gives no key, which the pager takes as Escape.
        bare = self.qflag()
        self.assertEqual(bare.code, 0)
        self.assertEqual(bare.out, HELP_PAGE_1)
        self.assertEqual(self.qflag("/T", "*.BAK").out, bare.out)


class Errors(QflagTest):
    def test_messages_and_the_error_path(self):
        bad = b"(%s) is not a valid switch parameter.\r\n"
        cases = [
            (["/MX"], failed(bad % b"X")),
            (["*.*/X/T"], failed(bad % b"X/T")),
            (["*.*", "/S/"], failed(bad % b"")),
            (["*.*/T/Q"], failed(bad % b"Q", test=True)),
            (["*.*", "/SZ5"], failed(bad % b"Z5")),
            (["*.*", "/HX"], failed(bad % b"HX")),
            (["*.*", "/F"], failed(b"Invalid First parm.  Use F:filename\r\n")),
            (["*.*", "/Lx"], failed(b"Invalid Last parm.  Use L:filename\r\n")),
            (["*.*", "/SZ:abc"], failed()),
            (["*.*", "/D:)01/15/86"], failed(bad % b"15/86")),
            (["*.*", "/D:xyz"], failed(b"Date entered (D:xyz) is not valid.\r\n")),
            (["NOPE.TXT"], failed(b"From file or path does not exist (NOPE.TXT)\r\n")),
            (["Q:*.*"], failed(b"From file or path does not exist (Q:*.*)\r\n")),
            (["..", "/T"], TEST_START + failed(b"Unable to locate higher directory (..) C:.. 3\r\n",
                                               test=True)),
            (["*.*", "/F:" + "A" * 30], failed(b"First file name too long (" + b"A" * 30 + b")\r\n")),
            (["*.*", "/L:" + "B" * 30], failed(b"Last file name too long (" + b"B" * 30 + b")\r\n")),
            (["*.*", "/T" * 39, "/M"], failed(b"Too many switches (/M)\r\n")),
            (["A" * 100], failed(b"File specification too long (" + b"A" * 100 + b")\r\n")),
            (["\\" + "D" * 66], failed(b"File specification too long (\\" + b"D" * 66 + b")\r\n")),
            (["*.*", "/SZ:99999999999"], failed(b"Size out of range (99999999999)\r\n")),
        ]
        for words, out in cases:
            with self.subTest(words=words):
                r = self.qflag(*words)
                self.assertEqual((r.code, r.out), (0, out))

    def test_switches_read_before_a_bad_one_keep_their_effect(self):
        self.add("A.TXT", 1)
        r = self.qflag("*.*/T/RY/ZZ")
        self.assertEqual(r.out, failed(b"(ZZ) is not a valid switch parameter.\r\n", test=True))
        self.assertEqual(os.stat(self.drive.path("A.TXT")).st_mode & 0o200, 0o200)


class Selections(QflagTest):
    def setUp(self):
        super().setUp()
        self.add("A.TXT", 100, ARCHIVE, (1986, 1, 10))
        self.add("B.TXT", 20000, ARCHIVE | READONLY, (1986, 1, 15))
        self.add("C.BAK", 5, HIDDEN, (1986, 1, 20))
        self.add("D.BAK", 10000, SYSTEM, (1986, 1, 15))
        self.add("E.DAT", 0, 0, (1986, 1, 1))

    def test_selections(self):
        sizes = {"A.TXT": 100, "B.TXT": 20000, "C.BAK": 5, "D.BAK": 10000, "E.DAT": 0}
        cases = [
            ("*.*/SH", ["C.BAK"]),
            ("*.*/ss", ["D.BAK"]),
            ("*.*/SR", ["B.TXT"]),
            ("*.*/SA", ["A.TXT", "B.TXT"]),
            ("*.*/SH/SS", ["C.BAK", "D.BAK"]),
            ("*.*/D:=01-15-86", ["B.TXT", "D.BAK"]),
            ("*.*/D:(01-15-86", ["A.TXT", "E.DAT"]),
            ("*.*/D:)01-15-86", ["C.BAK"]),
            ("*.*/SZ:)10000", ["B.TXT"]),
            ("*.*/SZ:10000", ["A.TXT", "C.BAK", "D.BAK", "E.DAT"]),
            ("*.*/SZ:(10000", ["A.TXT", "C.BAK", "D.BAK", "E.DAT"]),
            ("*.*/SZ:)(10000", ["A.TXT", "C.BAK", "D.BAK", "E.DAT"]),
            ("*.*/F:b.txt", ["B.TXT", "C.BAK", "D.BAK", "E.DAT"]),
            ("*.*/L:C.BAK", ["A.TXT", "B.TXT", "C.BAK"]),
            ("*.*/F:B.TXT/L:C.BAK", ["B.TXT", "C.BAK"]),
            ("*.*/F:NONE", []),
            ("*.*/F:C.BAK/L:A.TXT", []),
            ("*.*/F:A.TXT/SH", ["C.BAK"]),
            ("*.BAK/O", ["A.TXT", "B.TXT", "E.DAT"]),
            ("*.TXT", ["A.TXT", "B.TXT"]),
        ]
        for word, names in cases:
            with self.subTest(word=word):
                r = self.qflag(word)
                lines = r.text.split("\n")
                head = []
                if "/F:" in word:
                    head.append("Beginning with file " + word.split("/F:")[1].split("/")[0].upper())
                if "/L:" in word:
                    head.append("Ending with file " + word.split("/L:")[1].split("/")[0])
                self.assertEqual(lines[:len(head)], head)
                listed = [ln[:12].strip() for ln in lines[len(head):-3]]
                self.assertEqual(listed, names)
                total = sum(sizes[n] for n in names)
                self.assertEqual(lines[-2], f"Changed 0 of {len(names)} files containing {total} characters")


class Changes(QflagTest):
    def test_setting_and_clearing_each_attribute(self):
        cases = [
            # switch, attribute before, attribute after
            ("/HY", 0, HIDDEN),
            ("/HN", HIDDEN | ARCHIVE, ARCHIVE),
            ("/SY", ARCHIVE, ARCHIVE | SYSTEM),
            ("/SN", SYSTEM, 0),
            ("/RY", 0, READONLY),
            ("/RN", READONLY | HIDDEN, HIDDEN),
            ("/AY", 0, ARCHIVE),
            ("/AN", ARCHIVE | SYSTEM, SYSTEM),
            ("/HY/HN", HIDDEN, 0),
            ("/ry/ay/hy/sy", 0, 0x27),
        ]
        for switch, before, after in cases:
            with self.subTest(switch=switch):
                path = self.add("F.TXT", 7, before)
                r = self.qflag("F.TXT" + switch)
                self.assertEqual(r.out, line("F.TXT", 7, after, updated=True) + summary(1, 1, 7))
                self.assertEqual(self.attr("F.TXT"), b"0x%x" % after)
                # Read-only lives in the stored word: setting it leaves the
                # mode alone, and clearing it gives the owner write
                # permission back where the fixture's chmod took it away.
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)
                os.unlink(path)

    def test_unchanged_files_are_counted_not_listed(self):
        self.add("HAS.TXT", 3, ARCHIVE)
        self.add("LACKS.TXT", 4, 0)
        r = self.qflag("*.TXT/AN")
        self.assertEqual(r.out, line("HAS.TXT", 3, 0, updated=True) + summary(1, 2, 3))
        self.assertEqual(self.attr("LACKS.TXT"), b"0x0")

    def test_test_mode_changes_nothing(self):
        plain = self.add("PLAIN.TXT", 10, ARCHIVE)
        self.add("RO.TXT", 20, READONLY)
        r = self.qflag("*.*", "/T/RY")
        self.assertEqual(r.out, TEST_START + line("PLAIN.TXT", 10, ARCHIVE | READONLY, updated=True)
                         + summary(1, 2, 10, test=True))
        self.assertEqual(self.attr("PLAIN.TXT"), b"0x20")
        self.assertEqual(os.stat(plain).st_mode & 0o777, 0o644)


class Walk(QflagTest):
    def setUp(self):
        super().setUp()
        self.add("ROOT.BAK", 1)
        self.add("ROOT.TXT", 2)
        self.add("A/A.BAK", 3, ARCHIVE)
        self.add("A/A1/DEEP.BAK", 4)
        self.add("B/B.TXT", 5)
        self.add("H/IN.BAK", 6)
        os.setxattr(self.drive.path("H"), "user.DOSATTRIB", b"0x2")

    def test_breadth_first_over_the_whole_drive(self):
        expected = (b"===> C:\\\r\n" + line("C:\\ROOT.BAK", 1, 0, walk=True)
                    + b"===> C:\\A\\\r\n" + line("C:\\A\\A.BAK", 3, ARCHIVE, walk=True)
                    + b"===> C:\\H\\\r\n" + line("C:\\H\\IN.BAK", 6, 0, walk=True)
                    + b"===> C:\\A\\A1\\\r\n" + line("C:\\A\\A1\\DEEP.BAK", 4, 0, walk=True)
                    + summary(0, 4, 14))
        # Named from a subdirectory, the walk still starts at the root.
        for cwd in ("", "A/A1"):
            with self.subTest(cwd=cwd):
                r = self.qflag("*.bak", "/s", cwd=cwd)
                self.assertEqual((r.code, r.out), (0, expected))

    def test_walk_changes_and_omit(self):
        r = self.qflag("*.BAK/S/AY")
        self.assertEqual(r.out, b"===> C:\\\r\n" + line("C:\\ROOT.BAK", 1, ARCHIVE, True, True)
                         + b"===> C:\\A\\\r\n"
                         + b"===> C:\\H\\\r\n" + line("C:\\H\\IN.BAK", 6, ARCHIVE, True, True)
                         + b"===> C:\\A\\A1\\\r\n"
                         + line("C:\\A\\A1\\DEEP.BAK", 4, ARCHIVE, True, True)
                         + summary(3, 4, 11))
        self.assertEqual(self.attr("A/A1/DEEP.BAK"), b"0x20")
        # With /O a walk offers every file and passes over the ones matching.
        r = self.qflag("*.BAK/S/O")
        self.assertEqual(r.out, b"===> C:\\\r\n" + line("C:\\ROOT.TXT", 2, 0, walk=True)
                         + b"===> C:\\B\\\r\n" + line("C:\\B\\B.TXT", 5, 0, walk=True)
                         + summary(0, 2, 7))


class WalkLimits(QflagTest):
    def test_a_drive_of_thousands_of_directories_is_walked_whole(self):
        # Far more than the 2,500 bytes the list once had room for (about
        # 200 such paths), some of them hidden, in three levels.
        expected = [b"C:\\"]
        tops = ["DIR%05d" % i for i in range(500)]
        for top in tops:
            self.drive.add(top + "/")
        os.setxattr(self.drive.path(tops[7]), "user.DOSATTRIB", b"0x2")
        subs = []
        for top in tops[:100]:
            for j in range(3):
                sub = "%s/S%d" % (top, j)
                self.add(sub + "/F.TXT", 1)
                subs.append(sub)
        self.add(subs[0] + "/DEEP/LAST.TXT", 2)
        expected += [("C:\\" + t).encode() for t in tops]
        expected += [("C:\\" + t.replace("/", "\\")).encode() for t in subs]
        expected += [("C:\\" + subs[0] + "/DEEP").replace("/", "\\").encode()]
        r = self.qflag("*.*/S")
        self.assertEqual(r.code, 0)
        heads = [ln[5:-1] for ln in r.out.split(b"\r\n") if ln.startswith(b"===> ")]
        # Every directory with a file listed, in breadth-first order.
        self.assertEqual(heads, [e for e in expected if e.count(b"\\") >= 2])
        self.assertTrue(r.out.endswith(summary(0, 301, 302)), r.out[-200:])

    def test_a_directory_too_deep_to_name_is_reported_and_left_out(self):
        deep = "/".join(["D%07d" % i for i in range(8)])
        self.add(deep + "/LOST.TXT", 1)
        self.add("/".join(deep.split("/")[:7]) + "/LAST.TXT", 2)
        r = self.qflag("*.TXT/S")
        seven = "C:\\" + "\\".join(deep.split("/")[:7])
        self.assertEqual(r.text.split("\n"), [
            f"Directory path too long, not searched ({seven}\\D0000007)",
            f"===> {seven}\\",
            "%-30s%7d    %s %s" % (seven + "\\LAST.TXT", 2, "", " "),
            "", "Changed 0 of 1 files containing 2 characters", ""])


if __name__ == "__main__":
    unittest.main()


class ModernDates(QflagTest):
    """Typed years 00 to 79 are 2000 to 2079; counts of days reach 2107."""

    def setUp(self):
        super().setUp()
        for name, day in (("A.TXT", (1999, 12, 31)), ("B.TXT", (2019, 12, 31)),
                          ("C.TXT", (2020, 1, 1)), ("D.TXT", (2026, 12, 24)),
                          ("E.TXT", (2079, 12, 31)), ("F.TXT", (2090, 6, 10)),
                          ("G.TXT", (2100, 3, 1)), ("H.TXT", (2107, 12, 31))):
            self.add(name, 1, None, day)

    def selected(self, *words, faketime=None):
        r = run("qflag", *words, drives={"C": self.drive.root}, cwd=self.drive.root,
                faketime=faketime)
        self.assertEqual(r.code, 0, r.out)
        return [ln[:12].strip() for ln in r.text.split("\n")[:-3]]

    def test_typed_dates_of_this_century(self):
        cases = [
            ("*.*/D:)01-01-20", ["D.TXT", "E.TXT", "F.TXT", "G.TXT", "H.TXT"]),
            ("*.*/D:=01-01-20", ["C.TXT"]),
            ("*.*/D:(1jan20", ["A.TXT", "B.TXT"]),
            ("*.*/D:=24DEC26", ["D.TXT"]),
            ("*.*/D:)12-31-79", ["F.TXT", "G.TXT", "H.TXT"]),
            ("*.*/D:(1-1-00", ["A.TXT"]),
        ]
        for word, names in cases:
            with self.subTest(word=word):
                self.assertEqual(self.selected(word), names)

    def test_days_back_when_today_is_after_2079(self):
        cases = [
            ("*.*/D:=5", ["F.TXT"]),        # 10 June 2090
            ("*.*/D:)6", ["F.TXT", "G.TXT", "H.TXT"]),
            ("*.*/D:=-3546", ["G.TXT"]),    # 1 March 2100, no 29 February before it
            ("*.*/D:=-6407", ["H.TXT"]),    # 31 December 2107
            ("*.*/D:=3819", ["E.TXT"]),     # 31 December 2079
            ("*.*/D:(7000", ["A.TXT", "B.TXT", "C.TXT", "D.TXT"]),  # 2071
        ]
        for word, names in cases:
            with self.subTest(word=word):
                self.assertEqual(self.selected(word, faketime="2090-06-15 12:00:00"), names)


    def test_counts_past_either_end_are_refused(self):
        # A count that lands outside what an entry holds would select by a
        # date nobody named; the limits move with today's date.
        names = ["A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT", "H.TXT"]
        for today in (datetime.date(2026, 12, 26), datetime.date(1980, 1, 10),
                      datetime.date(2107, 12, 20)):
            when = today.isoformat() + " 12:00:00"
            to_1980 = (today - datetime.date(1980, 1, 1)).days
            to_2107 = (today - datetime.date(2107, 12, 31)).days
            refused = ["%d" % (to_1980 + 1), "(%d" % (to_1980 + 1), "=%+d" % (to_2107 - 1), "99999"]
            if today.year == 2026:
                refused.append("20000")
            for count in refused:
                with self.subTest(today=today, count=count):
                    r = run("qflag", "*.*/HY/D:" + count, drives={"C": self.drive.root},
                            cwd=self.drive.root, faketime=when)
                    self.assertEqual((r.code, r.out),
                                     (0, failed(b"Date entered (D:%s) is not valid.\r\n" % count.encode())))
                    self.assertEqual([n for n in names
                                      if "user.DOSATTRIB" in os.listxattr(self.drive.path(n))], [])
            with self.subTest(today=today, ends=True):
                self.assertEqual(self.selected("*.*/D:)%d" % to_1980, faketime=when), names)
                self.assertEqual(self.selected("*.*/D:=%d" % to_2107, faketime=when), ["H.TXT"])


class ModernSizes(QflagTest):
    """Files and drives of today: past 2 GiB a file, past 32767 files a run."""

    def test_a_file_past_2_gib_is_large_and_counted_whole(self):
        self.add("SMALL.DAT", 10)
        big = self.drive.path("BIG.DAT")
        with open(big, "wb") as f:
            f.truncate(3 << 30)  # sparse: no disk is used
        r = self.qflag("*.*/SZ:)1000")
        self.assertEqual(r.out, line("BIG.DAT", 3 << 30, 0) + summary(0, 1, 3 << 30))
        r = self.qflag("*.*")
        self.assertTrue(r.out.endswith(summary(0, 2, (3 << 30) + 10)), r.out[-80:])

    def test_counts_past_32767_do_not_wrap(self):
        d = self.drive.path("MANY")
        os.makedirs(d)
        for i in range(33000):
            open(os.path.join(d, "F%d.DAT" % i), "wb").close()
        r = self.qflag("\\MANY\\*.*/AY")
        self.assertTrue(r.out.endswith(summary(33000, 33000, 0)), r.out[-80:])
        self.assertEqual(self.attr("MANY/F32999.DAT"), b"0x20")
