"""Runs at the same moment on one host directory: two cron jobs, or a user
and a script, on one share. Every qtools run takes the directory's lock for
a change there and the marker's lock for qtoday's check and re-creation, so
neither loses the other's work; a lock another program keeps past a minute
ends the wait."""
import fcntl
import os
import subprocess
import time
import unittest

from fatimages import Image
from harness import Drive, faketime_env, program

ROUNDS = 40
# The clock qtoday's runs see: the host's could pass midnight between the
# runs and the check of the day they gave.
NOW = "2026-05-20 12:00:00"
TODAY = (2026, 5, 20)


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
            self.assertEqual(start("qflag", "*.*", "/RN/HN/AN/SN", root=root).wait(timeout=300), 0)
            runs = [start("qflag", "*.*", switch, root=root) for switch in ("/HY", "/SY")]
            for p in runs:
                self.assertEqual(p.wait(timeout=300), 0)
            lost = [n for n in names if stored(os.path.join(root, n)) != b"0x6"]
            self.assertEqual(lost, [], "round %d: %d files lost a change" % (round_, len(lost)))


def at_once(argv, runs, cwd, env):
    """Starts `runs` copies of argv at the same moment: each child is forked
    and held at a pipe until all are there, then they exec together (a
    process start costs more than the step they race for). Their exit
    codes, and what the first printed on stderr."""
    rd, wr = os.pipe()
    err_rd, err_wr = os.pipe()
    null = os.open(os.devnull, os.O_RDWR)
    pids = []
    for i in range(runs):
        pid = os.fork()
        if pid == 0:
            try:
                os.close(wr)
                os.read(rd, 1)
                os.dup2(null, 0)
                os.dup2(null, 1)
                os.dup2(err_wr if i == 0 else null, 2)
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        pids.append(pid)
    os.close(rd)
    os.close(err_wr)
    os.close(null)
    os.close(wr)
    codes = [os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) for p in pids]
    with os.fdopen(err_rd, "rb") as f:
        err = f.read()
    return codes, err


class QtodayRunsAtOnce(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)
        self.env = dict(os.environ, QTOOLS_DRIVES="C=" + self.drive.root, QTOOLS_SPEAKER="off",
                        **faketime_env(NOW))
        self.marker = self.drive.path("QTODAY.DAT")

    def test_exactly_one_run_of_the_day_finds_it_not_done(self):
        # Rounds alternate between a marker dated an earlier day and none.
        for round_ in range(ROUNDS):
            if round_ % 2:
                self.drive.add("QTODAY.DAT")
                then = time.mktime((2026, 5, 17, 12, 0, 0, 0, 0, -1))
                os.utime(self.marker, (then, then))
            elif os.path.exists(self.marker):
                os.unlink(self.marker)
            codes, err = at_once([program("qtoday")], 6, self.drive.root, self.env)
            self.assertEqual(sorted(codes), [0] * 5 + [1], "round %d" % round_)
            self.assertEqual(err, b"")
            self.assertEqual(time.localtime(os.stat(self.marker).st_mtime)[:3], TODAY)
            self.assertEqual(os.path.getsize(self.marker), 0)

    def test_on_an_image_the_image_lock_gives_the_same(self):
        img = Image("floppy")
        self.addCleanup(img.cleanup)
        env = dict(self.env, QTOOLS_DRIVES="A=" + img.drive)
        argv = [program("qtoday"), "A:\\QTODAY.DAT"]
        for round_ in range(ROUNDS // 4):
            # Made by the first round; then dated the day before by a reset.
            if round_:
                self.assertEqual(subprocess.run(argv + ["/R"], env=env).returncode, 0)
            codes, err = at_once(argv, 4, self.drive.root, env)
            self.assertEqual(sorted(codes), [0] * 3 + [1], "round %d: %r" % (round_, err))


class LocksAnotherProgramKeeps(unittest.TestCase):
    """A lock held past a minute: qflag's changes in that directory fail
    with DOS error 32, the first after the wait and the rest at once, and
    the run goes on; qtoday ends with 2. The two wait their minute side by
    side."""

    def test_a_minute_then_sharing_violation_or_exit_2(self):
        files = Drive()
        self.addCleanup(files.cleanup)
        for n in ("A.TXT", "B.TXT", "SUB/C.TXT"):
            files.add(n)
        fd = os.open(files.root, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        daily = Drive()
        self.addCleanup(daily.cleanup)
        marker = daily.add("QTODAY.DAT")
        then = time.time() - 3 * 86400
        os.utime(marker, (then, then))
        with open(marker, "rb+") as held:
            # A POSIX record lock, as smbd takes one for a client's lock.
            fcntl.lockf(held, fcntl.LOCK_EX, 1, 0)
            qflag = start("qflag", "*.*", "/S/HY", root=files.root, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
            qtoday = start("qtoday", "/T", root=daily.root, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
            out, err = qflag.communicate(timeout=120)
            today_out, today_err = qtoday.communicate(timeout=120)

        self.assertEqual(qflag.returncode, 0)
        text = out.decode("cp437").replace("\r\n", "\n")
        self.assertIn("Error 32 resetting attribute for file C:\\A.TXT\n", text)
        self.assertIn("Error 32 resetting attribute for file C:\\B.TXT\n", text)
        self.assertIn("C.TXT", text)
        self.assertEqual(err.count(b"is locked by another program; waiting for it (up to 60 s)"), 1, err)
        self.assertEqual(err.count(b"is still locked by another program after 60 s"), 1, err)
        self.assertIsNone(stored(files.path("A.TXT")))
        self.assertEqual(stored(files.path("SUB/C.TXT")), b"0x2")

        self.assertEqual(qtoday.returncode, 2)
        self.assertEqual(today_out, b"Using log file \\QTODAY.DAT\r\n")
        self.assertIn(b"QTODAY.DAT is locked by another program; waiting for it (up to 60 s)\n", today_err)
        self.assertTrue(today_err.endswith(b"DOS error 33 locking file \\QTODAY.DAT\r\n"), today_err)
        self.assertLess(os.stat(marker).st_mtime, time.time() - 86400)


if __name__ == "__main__":
    unittest.main()
