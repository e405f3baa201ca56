"""The stand-in PC's drives as the tools meet them: a starting directory too
deep for DOS to name, QTOOLS_DRIVES entries given twice or that cannot be
opened, and directories the user may not read."""
import os
import subprocess
import unittest

from harness import Drive, program, run

ATTR = "user.DOSATTRIB"


def attr_of(path):
    try:
        return os.getxattr(path, ATTR, follow_symlinks=False)
    except OSError:
        return None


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

    def test_an_entry_that_cannot_be_opened_is_skipped(self):
        missing = self.a.path("missing")
        r = self.qflag(f"D={missing};C={self.a.root}", "*.*", "/T")
        self.assertEqual(r.code, 0)
        self.assertIn(b"A.TXT", r.out)
        self.assertIn(b"qtools: drive D: " + missing.encode() + b": No such file or directory\n", r.err)

    def test_no_drive_left_does_not_start(self):
        for spec in [f"C={self.a.path('missing')}", "C=" + self.a.path("A.TXT"), "junk", ";"]:
            with self.subTest(spec=spec):
                r = self.qflag(spec, "*.*", "/T")
                self.assertEqual((r.code, r.out), (2, b""))
                self.assertTrue(r.err.endswith(b"qtools: no drive to run on\n"), r.err)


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


if __name__ == "__main__":
    unittest.main()
