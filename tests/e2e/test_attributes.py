"""Attributes set by the real qflag as a file's owner rather than as root,
and in a sandbox that refuses the newer system calls."""
import ctypes
import errno
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import TRACED_ENV, Drive, Result, program
from hostuser import HostUser

ARCHIVE, READONLY, HIDDEN, SYSTEM = 0x20, 0x01, 0x02, 0x04
WORDS = ((ARCHIVE, "ARCHIVE  "), (READONLY, "READONLY "), (HIDDEN, "HIDDEN   "), (SYSTEM, "SYSTEM   "))


def line(name, size, attr, updated):
    words = "".join(w for bit, w in WORDS if attr & bit)
    return "%-12s%7d    %s %s" % (name, size, words, " -- UPDATED" if updated else " ")


def qflag(drive, *words, argv_prefix=(), preexec_fn=None, env=None):
    env = dict(os.environ, QTOOLS_DRIVES="C=" + drive.root, QTOOLS_SPEAKER="off", **(env or {}))
    p = subprocess.run([*argv_prefix, program("qflag"), *words], cwd=drive.root, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                       preexec_fn=preexec_fn)
    return Result(p.returncode, p.stdout, p.stderr)


def stored(path):
    try:
        return os.getxattr(path, "user.DOSATTRIB")
    except OSError:
        return None


def listed(result):
    """The file lines of a run, without the closing summary."""
    return result.text.split("\n")[:-3]


class AsTheOwner(unittest.TestCase):
    """The host refuses a user xattr to a process without write permission
    and a chmod to anyone but the owner; root is never refused. Run as the
    owner, every change either happens whole or is reported as Error 5."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("making a user to run qflag as needs root")
        cls.user = HostUser("qtools-attr")

    @classmethod
    def tearDownClass(cls):
        cls.user.remove()

    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)
        os.chmod(self.drive.root, 0o755)
        self.user.own(self.drive.root)

    def add(self, name, value=None, mode=0o644, owned=True):
        path = self.drive.add(name, b"1234567")
        if value is not None:
            os.setxattr(path, "user.DOSATTRIB", value)
        os.chmod(path, mode)
        if owned:
            self.user.own(path)
        return path

    def run_as_owner(self, *words):
        return qflag(self.drive, *words, argv_prefix=self.user.argv([]))

    def test_each_attribute_set_and_cleared_in_turn(self):
        # Read-only set by qflag is kept in the stored word, so the owner can
        # still change every other attribute, and take read-only off again;
        # the mode is what it was throughout.
        path = self.add("F.TXT")
        steps = [("/RY", 0x01), ("/HY", 0x03), ("/SY", 0x07), ("/AY", 0x27), ("/HN", 0x25),
                 ("/SN", 0x21), ("/AN", 0x01), ("/RN", 0x00), ("/RY/HY", 0x03), ("/RN/HN", 0x00)]
        for switch, after in steps:
            with self.subTest(switch=switch):
                r = self.run_as_owner("F.TXT" + switch)
                self.assertEqual(listed(r), [line("F.TXT", 7, after, True)])
                self.assertEqual(stored(path), b"0x%x" % after)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)
                self.assertEqual(listed(self.run_as_owner("F.TXT")), [line("F.TXT", 7, after, False)])

    def test_read_only_set_then_cleared_leaves_the_file_as_it_was(self):
        for before in (None, b"0x20", b"0x1020"):
            with self.subTest(before=before):
                path = self.add("R.TXT", before)
                attr = int(before or b"0", 16) & 0x27
                r = self.run_as_owner("R.TXT/RY")
                self.assertEqual(listed(r), [line("R.TXT", 7, attr | READONLY, True)])
                r = self.run_as_owner("R.TXT/RN")
                self.assertEqual(listed(r), [line("R.TXT", 7, attr, True)])
                self.assertEqual(listed(self.run_as_owner("R.TXT")), [line("R.TXT", 7, attr, False)])
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)
                self.assertEqual(stored(path), b"0x%x" % int(before or b"0", 16))
                os.unlink(path)

    def test_a_change_the_host_refuses_is_reported_and_changes_nothing(self):
        cases = [
            # name, stored before, mode, owned, switches, listed, stored after, mode after
            ("AW.TXT", b"0x20", 0o444, True, "/HY", None, b"0x20", 0o444),
            ("AWR.TXT", b"0x21", 0o444, True, "/AN", None, b"0x21", 0o444),
            ("RN.TXT", b"0x20", 0o444, True, "/RN", 0x20, b"0x20", 0o644),
            ("RNH.TXT", b"0x21", 0o444, True, "/RN/HY", 0x22, b"0x22", 0o644),
            ("BARE.TXT", None, 0o444, True, "/RN", 0x00, None, 0o644),
            ("ROOTS.TXT", b"0x20", 0o644, False, "/HY", None, b"0x20", 0o644),
            ("ROOTR.TXT", b"0x21", 0o444, False, "/RN", None, b"0x21", 0o444),
        ]
        for name, before, mode, owned, switches, shown, after, mode_after in cases:
            with self.subTest(name=name):
                path = self.add(name, before, mode, owned)
                r = self.run_as_owner(name + switches)
                if shown is None:
                    self.assertEqual(listed(r), ["Error 5 resetting attribute for file C:\\" + name])
                else:
                    self.assertEqual(listed(r), [line(name, 7, shown, True)])
                self.assertEqual(stored(path), after)
                self.assertEqual(os.stat(path).st_mode & 0o777, mode_after)


# A sandbox of the test's own: a seccomp filter, installed in the child
# before it execs, that answers the newer calls as a container's profile
# answers calls it does not know.
FCHMODAT2, SETXATTRAT, GETXATTRAT = 452, 463, 464
NEWER = {"fchmodat2": FCHMODAT2, "setxattrat": SETXATTRAT, "getxattrat": GETXATTRAT}


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte),
                ("k", ctypes.c_uint)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(SockFilter))]


def refusing(numbers, err):
    """A preexec function that makes the child's calls `numbers` fail with
    errno `err` and lets every other call through."""
    ld_abs, jeq, ret = 0x20, 0x15, 0x06
    errno_action, allow = 0x00050000, 0x7FFF0000
    arch_x86_64, arch_aarch64 = 0xC000003E, 0xC00000B7  # both number these calls alike
    n = len(numbers)
    code = [(ld_abs, 0, 0, 4),
            (jeq, 1, 0, arch_x86_64),
            (jeq, 0, n + 1, arch_aarch64),
            (ld_abs, 0, 0, 0)]
    code += [(jeq, n - i, 0, nr) for i, nr in enumerate(numbers)]
    code += [(ret, 0, 0, allow), (ret, 0, 0, errno_action | err)]
    filters = (SockFilter * len(code))(*[SockFilter(*c) for c in code])
    prog = SockFprog(len(code), filters)
    libc = ctypes.CDLL(None, use_errno=True)

    def install():
        pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
        if libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0 or \
                libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.byref(prog), 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "seccomp filter refused")
    install.keep = (filters, prog)
    return install


class RefusedNewerCalls(unittest.TestCase):
    """Where the newer *at xattr and chmod calls are refused (EPERM from a
    container's seccomp profile, ENOSYS from an older kernel), the older
    calls serve, decided once per run."""

    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)
        files = {"ALL.SYS": b"0x27", "HID.TXT": b"0x2", "ARC.TXT": b"0x20", "RO.TXT": None,
                 "PLAIN.TXT": None}
        for name, value in files.items():
            path = self.drive.add(name, b"1234567")
            if value is not None:
                os.setxattr(path, "user.DOSATTRIB", value)
        os.chmod(self.drive.path("RO.TXT"), 0o444)
        for i in range(20):
            self.drive.add("MANY%02d.DAT" % i)

    def sandboxed(self, err, *words, argv_prefix=(), env=None):
        return qflag(self.drive, *words, argv_prefix=argv_prefix, env=env,
                     preexec_fn=refusing(list(NEWER.values()), err))

    def test_files_list_and_change_as_without_the_sandbox(self):
        for err in (errno.EPERM, errno.ENOSYS):
            with self.subTest(err=errno.errorcode[err]):
                r = self.sandboxed(err, "*.TXT")
                self.assertEqual(listed(r), [line("ARC.TXT", 7, ARCHIVE, False),
                                             line("HID.TXT", 7, HIDDEN, False),
                                             line("PLAIN.TXT", 7, 0, False),
                                             line("RO.TXT", 7, READONLY, False)])
                r = self.sandboxed(err, "*.TXT/RN/AY")
                self.assertEqual(listed(r), [line("HID.TXT", 7, HIDDEN | ARCHIVE, True),
                                             line("PLAIN.TXT", 7, ARCHIVE, True),
                                             line("RO.TXT", 7, ARCHIVE, True)])
                self.assertEqual(stored(self.drive.path("HID.TXT")), b"0x22")
                self.assertEqual(stored(self.drive.path("RO.TXT")), b"0x20")
                self.assertEqual(os.stat(self.drive.path("RO.TXT")).st_mode & 0o777, 0o644)
                r = self.sandboxed(err, "ALL.SYS/RN/HN/SN/AN")
                self.assertEqual(listed(r), [line("ALL.SYS", 7, 0, True)])
                self.assertEqual(stored(self.drive.path("ALL.SYS")), b"0x0")
                # Back to the fixture's state for the next errno.
                for name, value in (("HID.TXT", b"0x2"), ("ALL.SYS", b"0x27")):
                    os.setxattr(self.drive.path(name), "user.DOSATTRIB", value)
                for name in ("RO.TXT", "PLAIN.TXT"):
                    os.removexattr(self.drive.path(name), "user.DOSATTRIB")
                os.chmod(self.drive.path("RO.TXT"), 0o444)

    def test_each_newer_call_is_tried_once_per_run(self):
        strace = shutil.which("strace")
        if strace is None:
            self.fail("strace is not installed (.ci/packages/base.txt lists it)")
        if subprocess.run([strace, "-o", "/dev/null", "true"], capture_output=True).returncode:
            self.skipTest("strace cannot trace here")
        trace = os.path.join(tempfile.mkdtemp(prefix="qtools-trace-"), "trace")
        self.addCleanup(shutil.rmtree, os.path.dirname(trace), True)
        r = self.sandboxed(errno.EPERM, "*.*/RN/AY",
                           argv_prefix=[strace, "-f", "-qq", "-o", trace], env=TRACED_ENV)
        self.assertEqual(r.code, 0)
        self.assertEqual(r.text.count(" -- UPDATED"), 24)  # ARC.TXT has nothing to change
        with open(trace) as f:
            calls = [m.group(1) for m in re.finditer(r"^\d+ +(\w+)\(", f.read(), re.M)]
        for name, nr in NEWER.items():
            tried = calls.count(name) + calls.count("syscall_%#x" % nr)
            self.assertEqual(tried, 1, name)
        self.assertGreaterEqual(calls.count("lgetxattr"), 25)
        self.assertGreaterEqual(calls.count("lsetxattr"), 24)


class SignalsInsideAChange(unittest.TestCase):
    """Clearing read-only on a file read-only by its mode as well as its
    stored word is two calls: the owner's write bit given back, then the word
    written. A second signal between them (the one that ends a stuck run at
    once) must not leave the file writable while its word still says
    read-only."""

    def test_a_second_signal_between_mode_and_word_waits_for_the_word(self):
        strace = shutil.which("strace")
        if strace is None:
            self.fail("strace is not installed (.ci/packages/base.txt lists it)")
        if subprocess.run([strace, "-o", "/dev/null", "true"], capture_output=True).returncode:
            self.skipTest("strace cannot trace here")
        drive = Drive()
        self.addCleanup(drive.cleanup)
        path = drive.add("RO.TXT", b"1234567")
        os.setxattr(path, "user.DOSATTRIB", b"0x21")
        os.chmod(path, 0o444)
        # strace names only the older calls, so the newer ones are refused and
        # the mode goes through chmod. The first SIGTERM comes as chmod
        # returns; the break handler's timer call then brings the second, so
        # it lands after the mode changed and before the word is written.
        inject = [strace, "-f", "-qq", "-o", "/dev/null",
                  "-e", "inject=chmod:signal=SIGTERM:when=1",
                  "-e", "inject=setitimer:signal=SIGTERM:when=1"]
        r = qflag(drive, "RO.TXT/RN/HY", argv_prefix=inject, env=TRACED_ENV,
                  preexec_fn=refusing(list(NEWER.values()), errno.ENOSYS))
        self.assertEqual(r.code, 128 + 15, r.err)
        self.assertEqual((stored(path), os.stat(path).st_mode & 0o777), (b"0x22", 0o644))
