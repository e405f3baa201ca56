"""Runs at the same moment on one host directory: two cron jobs, or a user
and a script, on one share. Every qtools run takes the directory's lock for
a change there and the marker's lock for qtoday's check and re-creation, so
neither loses the other's work; a lock another program keeps past a minute
ends the wait."""
import fcntl
import os
import subprocess
import unittest

from harness import Drive, program

ROUNDS = 40


def start(name, *words, root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    env = dict(os.environ, QTOOLS_DRIVES="C=" + root, QTOOLS_SPEAKER="off")
    return subprocess.Popen([program(name), *words], cwd=root, env=env, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=stderr)


def stored(path):
    try:
        return os.getxattr(path, "user.DOSATTRIB")
    except OSError:
        return None


class TwoQflagRuns(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)

    def test_both_runs_changes_are_kept_on_every_file(self):
        # Each run changes its own bit of the word its find read: without a
        # lock around the read again and the write, one run writes back the
        # word the other has just changed.
        names = ["F%d.TXT" % i for i in range(3000)]
        for n in names:
            self.drive.add(n)
        root = self.drive.root
        for round_ in range(ROUNDS):
            self.assertEqual(start("qflag", "*.*", "/RN/HN/AN/SN", root=root).wait(timeout=60), 0)
            runs = [start("qflag", "*.*", switch, root=root) for switch in ("/HY", "/SY")]
            for p in runs:
                self.assertEqual(p.wait(timeout=120), 0)
            lost = [n for n in names if stored(os.path.join(root, n)) != b"0x6"]
            self.assertEqual(lost, [], "round %d: %d files lost a change" % (round_, len(lost)))

    def test_a_lock_another_program_keeps_is_waited_for_a_minute_then_refused(self):
        for n in ("A.TXT", "B.TXT", "SUB/C.TXT"):
            self.drive.add(n)
        fd = os.open(self.drive.root, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        p = start("qflag", "*.*", "/S/HY", root=self.drive.root, stdout=subprocess.PIPE,
                  stderr=subprocess.PIPE)
        out, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 0)
        text = out.decode("cp437").replace("\r\n", "\n")
        # One minute's wait for the first file; the second is refused at once.
        self.assertIn("Error 32 resetting attribute for file C:\\A.TXT\n", text)
        self.assertIn("Error 32 resetting attribute for file C:\\B.TXT\n", text)
        self.assertIn("C.TXT", text)
        self.assertEqual(err.count(b"is locked by another program; waiting for it (up to 60 s)"), 1, err)
        self.assertEqual(err.count(b"is still locked by another program after 60 s"), 1, err)
        self.assertIsNone(stored(self.drive.path("A.TXT")))
        self.assertEqual(stored(self.drive.path("SUB/C.TXT")), b"0x2")


if __name__ == "__main__":
    unittest.main()
