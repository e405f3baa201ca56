"""The stand-in PC's drives as the tools meet them: a starting directory too
deep for DOS to name, QTOOLS_DRIVES entries given twice, unreadable or that
cannot be opened (as the current drive or another), and directories the
user may not read or search."""
import os
import random
import subprocess
import unittest

from harness import Drive, program, run
from test_qflag import HIDDEN, line, summary

ATTR = "user.DOSATTRIB"


def attr_of(path):
    try:
        return os.getxattr(path, ATTR, follow_symlinks=False)
    except OSError:
        return None


def tree(root):
    """Every entry under root with its mode, time, attribute and, for a file,
    its bytes: what a run that changes nothing leaves as it was."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            body = None
            if n in filenames:
                with open(p, "rb") as f:
                    body = f.read()
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_mtime_ns, attr_of(p), body)
    return out


class TooDeepToName(unittest.TestCase):
    """Eight levels of eight-character names: 71 characters of DOS path, past
    the 63 DOS can name. The drive has no current directory then: each tool
    reports its own error for a relative name and touches nothing, while
    names from the root and qspace work as usual."""

    def setUp(self):
        self.drive = Drive({"ROOT.TXT": "r", "SUB/S.TXT": "s"})
        self.addCleanup(self.drive.cleanup)
        self.deep = self.drive.path("/".join("D%07d" % i for i in range(8)))
        os.makedirs(self.deep)
        with open(os.path.join(self.deep, "IN.TXT"), "w") as f:
            f.write("in")
        self.before = self.snapshot()

    def snapshot(self):
        out = {}
        for dirpath, dirnames, filenames in os.walk(self.drive.root):
            for n in dirnames + filenames:
                p = os.path.join(dirpath, n)
                st = os.stat(p)
                out[os.path.relpath(p, self.drive.root)] = (st.st_mtime_ns, st.st_size, attr_of(p))
        return out

    def run_deep(self, tool, *words):
        return run(tool, *words, drives={"C": self.drive.root}, cwd=self.deep)

    def test_relative_names_touch_nothing(self):
        cases = [
            # tool, words, exit code, a line of its own error
            ("qflag", ["*.*", "/HY"], 0, b"From file or path does not exist (C:)\r\n"),
            ("qflag", ["IN.TXT", "/RY"], 0, b"From file or path does not exist (IN.TXT)\r\n"),
            ("qflag", [".", "/S/HY"], 0, b"From file or path does not exist (C:)\r\n"),
            ("qflag", ["..", "/HY"], 0, b"Unable to locate higher directory (..) C:.. 3\r\n"),
            ("qflag", ["C:*.*", "/AY"], 0, b"From file or path does not exist (C:)\r\n"),
            ("qstamp", ["*.TXT"], 1, b"From file or path does not exist\r\n"),
            ("qtoday", ["LOG.DAT"], 1, b"DOS file error 3 creating log file LOG.DAT\r\n"),
        ]
        for tool, words, code, line in cases:
            with self.subTest(tool=tool, words=words):
                r = self.run_deep(tool, *words)
                self.assertEqual(r.code, code, r.out)
                self.assertIn(line, r.out)
                self.assertIn(b"is too deep for DOS; drive C: has no current directory\n", r.err)
                self.assertEqual(self.snapshot(), self.before)

    def test_names_from_the_root_work(self):
        r = self.run_deep("qflag", "\\*.TXT", "/HY")
        self.assertEqual(r.code, 0, r.out)
        self.assertIn(b"Changed 1 of 1 files", r.out)
        self.assertEqual(attr_of(self.drive.path("ROOT.TXT")), b"0x2")
        r = self.run_deep("qflag", "C:\\SUB\\*.*", "/T")
        self.assertIn(b"S.TXT", r.out)
        r = self.run_deep("qstamp", "\\SUB\\*.TXT", "/T")
        self.assertEqual(r.code, 0, r.out)
        self.assertIn(b"S.TXT", r.out)
        r = self.run_deep("qtoday", "\\DONE.DAT")
        self.assertEqual(r.code, 1, r.out)
        self.assertTrue(os.path.exists(self.drive.path("DONE.DAT")))
        self.assertFalse(os.path.exists(os.path.join(self.deep, "DONE.DAT")))
        self.assertEqual(self.run_deep("qtoday").code, 1)
        self.assertTrue(os.path.exists(self.drive.path("QTODAY.DAT")))
        r = self.run_deep("qspace", "/c/n")
        self.assertEqual(r.code, 0)
        self.assertTrue(r.out.startswith(b"Space for drive C: --\r\n"), r.out)


class DriveList(unittest.TestCase):
    def setUp(self):
        self.a = Drive({"A.TXT": ""})
        self.b = Drive({"B.TXT": ""})
        self.addCleanup(self.a.cleanup)
        self.addCleanup(self.b.cleanup)

    def qflag(self, spec, *words):
        env = {"QTOOLS_DRIVES": spec}
        return run("qflag", *words, cwd=self.a.root, env=env)

    def test_a_letter_given_twice_does_not_start(self):
        for spec in [f"C={self.a.root};C={self.b.root}", f"C={self.a.root};c={self.b.root}",
                     f"D={self.b.root};C={self.a.root};D={self.b.root}"]:
            with self.subTest(spec=spec):
                r = self.qflag(spec, "*.*", "/HY")
                self.assertEqual((r.code, r.out), (2, b""))
                self.assertRegex(r.err, rb"^qtools: QTOOLS_DRIVES: drive [CD]: is given twice\n$")
                self.assertIsNone(attr_of(self.a.path("A.TXT")))
                self.assertIsNone(attr_of(self.b.path("B.TXT")))

    def test_an_entry_that_cannot_be_opened_leaves_the_others(self):
        missing = self.a.path("missing")
        r = self.qflag(f"D={missing};C={self.a.root}", "*.*", "/T")
        self.assertEqual(r.code, 0)
        self.assertIn(b"A.TXT", r.out)
        self.assertIn(b"qtools: drive D: " + missing.encode() + b": No such file or directory\n", r.err)

    def test_no_drive_left_does_not_start(self):
        for spec in [f"C={self.a.path('missing')}", "C=" + self.a.path("A.TXT"), "C=", ";"]:
            with self.subTest(spec=spec):
                r = self.qflag(spec, "*.*", "/T")
                self.assertEqual((r.code, r.out), (2, b""))
                self.assertTrue(r.err.endswith(b"qtools: no drive to run on\n"), r.err)

    def test_an_entry_that_cannot_be_read_does_not_start(self):
        # It may have named the drive that would be current.
        for spec, entry in [("junk", "junk"), (f"C:{self.b.root};D={self.a.root}", "C:" + self.b.root),
                            (f"D={self.a.root}; E={self.b.root}", " E=" + self.b.root)]:
            with self.subTest(spec=spec):
                r = self.qflag(spec, "*.*", "/HY")
                self.assertEqual((r.code, r.out), (2, b""))
                self.assertEqual(r.err, b'qtools: QTOOLS_DRIVES: cannot read "%s"\n' % entry.encode())
                self.assertIsNone(attr_of(self.a.path("A.TXT")))


class DriveThatCannotBeOpened(unittest.TestCase):
    """An entry of QTOOLS_DRIVES that cannot be opened, of each kind: as the
    drive that would be current the program does not start (exit code 2);
    as another drive its letter answers DOS error 15. Either way nothing
    acts on any other drive."""

    def setUp(self):
        self.top = Drive({"data/KEEP.TXT": "x", "data/SUB/IN.TXT": "in", "elsewhere/": None,
                          "cdata/C.TXT": "c"})
        self.addCleanup(self.top.cleanup)
        broken = self.top.add("broken.img", random.Random(18).randbytes(100000))
        self.entries = {
            # fixed bytes that hold neither a boot sector nor a partition table
            "broken image": broken,
            "missing image": self.top.path("missing.img"),
            "missing directory": self.top.path("missing"),
            # the directory cdata exists; the name with the blank does not
            "trailing blank": self.top.path("cdata") + " ",
        }

    def run_with(self, spec, tool, *words):
        env = {"QTOOLS_DRIVES": spec}
        return run(tool, *words, cwd=self.top.path("elsewhere"), env=env)

    def check(self, cases, spec_of):
        for kind, entry in self.entries.items():
            spec = spec_of(entry)
            for tool, words, code, out in cases:
                with self.subTest(kind=kind, tool=tool):
                    before = tree(self.top.root)
                    r = self.run_with(spec, tool, *words)
                    self.assertEqual((r.code, r.out), (code, out), r.err)
                    self.assertIn(b"qtools: drive C: %s: " % entry.encode(), r.err)
                    self.assertEqual(tree(self.top.root), before)
                    yield r

    def test_as_the_current_drive_the_program_does_not_start(self):
        cases = [
            ("qflag", ["*.*", "/S/HY"], 2, b""),
            ("qstamp", ["*.TXT", "/N:1-1-90"], 2, b""),
            ("qtoday", [], 2, b""),
            ("qspace", ["/W100"], 2, b""),
        ]
        data = self.top.path("data")
        for r in self.check(cases, lambda entry: f"C={entry};D={data}"):
            self.assertTrue(r.err.endswith(
                b"qtools: drive C: would be the current drive but cannot be opened\n"), r.err)

    def test_as_another_drive_every_name_on_it_is_invalid(self):
        cases = [
            ("qflag", ["C:*.*", "/S/HY"], 0,
             b"From file or path does not exist (C:*.*)\r\n"
             b"Error.  Enter QFLAG without parameters for help.\r\n"
             b"\r\nChanged 0 of 0 files containing 0 characters\r\n"),
            ("qstamp", ["C:\\*.TXT", "/N:1-1-90"], 1,
             b"From file or path does not exist\r\n"
             b"Error.  Enter QSTAMP without parameters for help.\r\n"),
            ("qtoday", ["C:QTODAY.DAT"], 1, b"DOS file error 15 creating log file C:QTODAY.DAT\r\n"),
            # Never 0, "not low", for a drive that was not measured.
            ("qspace", ["C:", "/W100"], 2, b"(C:) is not a valid drive.\r\n"),
        ]
        data = self.top.path("data")
        for r in self.check(cases, lambda entry: f"D={data};C={entry}"):
            self.assertNotIn(b"current drive", r.err)


class UnreadableDirectory(unittest.TestCase):
    """A directory the user may not read: the tools go on as they did, and the
    stand-in PC says on stderr which directory it could not read and why."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tools as another user")
        self.drive = Drive({"A.TXT": "", "LOCKED/L.TXT": "", "OPEN/O.TXT": ""})
        self.addCleanup(self.drive.cleanup)
        os.chmod(self.drive.root, 0o755)
        os.chmod(self.drive.path("LOCKED"), 0o700)

    def as_nobody(self, tool, *words):
        # setpriv drops to an unprivileged user for the one run.
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        env = dict(os.environ, QTOOLS_DRIVES=f"C={self.drive.root}", QTOOLS_SPEAKER="off")
        p = subprocess.run(cmd + [program(tool), *words],
                           cwd=self.drive.root, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        return p

    def test_the_directory_is_named_on_stderr(self):
        locked = self.drive.path("LOCKED").encode()
        line = b"qtools: cannot read directory " + locked + b": Permission denied\n"
        p = self.as_nobody("qflag", "*.*", "/S/T")
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"O.TXT", p.stdout)
        self.assertNotIn(b"L.TXT", p.stdout)
        self.assertIn(line, p.stderr)
        p = self.as_nobody("qstamp", "LOCKED\\*.*", "/T")
        self.assertIn(b"From file or path does not exist", p.stdout)
        self.assertIn(line, p.stderr)


class DirectoryThatCannotBeSearched(unittest.TestCase):
    """A directory its owner may list but not search (mode 600), and one the
    owner may do neither with (mode 000): what is in it is passed over as
    before, and one line on stderr names the directory, once a run whatever
    the run asks of it."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tools as another user")
        self.drive = Drive({"A.TXT": "", "NOX/N.TXT": "", "NOX/SUB/S.TXT": "", "OPEN/O.TXT": ""})
        self.addCleanup(self.drive.cleanup)
        for dirpath, dirnames, filenames in os.walk(self.drive.root):
            for n in [dirpath] + [os.path.join(dirpath, f) for f in filenames]:
                os.chown(n, 65534, 65534)
        os.chmod(self.drive.root, 0o755)

    def as_owner(self, tool, *words):
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        env = dict(os.environ, QTOOLS_DRIVES=f"C={self.drive.root}", QTOOLS_SPEAKER="off")
        env.pop("QTOOLS_TEXT", None)
        return subprocess.run(cmd + [program(tool), *words], cwd=self.drive.root, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def test_one_line_names_the_directory(self):
        walked = (b"===> C:\\\r\n" + line("C:\\A.TXT", 0, HIDDEN, updated=True, walk=True)
                  + b"===> C:\\OPEN\\\r\n" + line("C:\\OPEN\\O.TXT", 0, HIDDEN, updated=True, walk=True)
                  + summary(2, 2, 0))
        cases = [
            # tool, words, exit code, standard output (None: not compared)
            ("qflag", ["*.*", "/S/HY"], 0, walked),
            ("qflag", ["NOX\\*.*", "/HY"], 0, summary(0, 0, 0)),
            ("qflag", ["NOX\\SUB\\*.*", "/HY"], 0, None),
            ("qstamp", ["NOX\\*.*", "/T"], None, None),
        ]
        nox = self.drive.path("NOX")
        told = b"qtools: cannot read directory " + nox.encode() + b": Permission denied\n"
        for mode in (0o600, 0o000):
            for tool, words, code, out in cases:
                with self.subTest(mode=oct(mode), tool=tool, words=words):
                    os.chmod(nox, mode)
                    for n in ("A.TXT", "OPEN/O.TXT"):
                        if attr_of(self.drive.path(n)) is not None:
                            os.removexattr(self.drive.path(n), ATTR)
                    p = self.as_owner(tool, *words)
                    if code is not None:
                        self.assertEqual(p.returncode, code, p.stdout)
                    if out is not None:
                        self.assertEqual(p.stdout, out)
                    self.assertEqual(p.stderr, told)
                    os.chmod(nox, 0o700)
                    self.assertIsNone(attr_of(self.drive.path("NOX/N.TXT")))

    def test_a_start_below_it_stays_on_its_drive(self):
        # Started below a directory it may not search, the program cannot
        # resolve its starting directory: the drive whose root holds it by
        # name is still the current one, never the first drive named.
        other = Drive({"KEEP.TXT": "x"})
        self.addCleanup(other.cleanup)
        os.chown(other.root, 65534, 65534)
        os.chown(other.path("KEEP.TXT"), 65534, 65534)
        os.chmod(self.drive.path("NOX"), 0o000)
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        env = dict(os.environ, QTOOLS_DRIVES=f"D={other.root};C={self.drive.path('NOX')}",
                   QTOOLS_SPEAKER="off")
        p = subprocess.run(cmd + [program("qflag"), "*.*", "/HY"], cwd=self.drive.path("NOX/SUB"),
                           env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(p.returncode, 0)
        self.assertTrue(p.stdout.startswith(b"From file or path does not exist (C:)\r\n"), p.stdout)
        self.assertIn(b"drive C: has no current directory\n", p.stderr)
        self.assertIsNone(attr_of(other.path("KEEP.TXT")))


if __name__ == "__main__":
    unittest.main()
