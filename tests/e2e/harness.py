"""Runs the real programs on drives made of temporary host directories."""
import os
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("QTOOLS_BUILD") or os.path.join(HERE, "..", "..", "build")


def program(name):
    path = os.path.join(BUILD, name)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{path} is not built")
    return path


@dataclass
class Result:
    code: int
    out: bytes
    err: bytes

    @property
    def text(self):
        """Standard output as text, with DOS line ends made plain."""
        return self.out.decode("cp437").replace("\r\n", "\n")


class Drive:
    """A temporary directory to map as a DOS drive.

    `files` maps relative host paths to contents (bytes or str); a path ending
    in "/" is a directory.
    """

    def __init__(self, files=None, root=None):
        self.root = root or tempfile.mkdtemp(prefix="qtools-drive-")
        self._own = root is None
        for rel, content in (files or {}).items():
            self.add(rel, content)

    def add(self, rel, content=b""):
        path = self.path(rel)
        if rel.endswith("/"):
            os.makedirs(path, exist_ok=True)
            return path
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        return path

    def path(self, rel=""):
        return os.path.join(self.root, rel)

    def cleanup(self):
        if self._own:
            for dirpath, dirnames, filenames in os.walk(self.root):
                for n in dirnames + filenames:
                    p = os.path.join(dirpath, n)
                    if not os.path.islink(p):
                        os.chmod(p, 0o755)
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


# A build under AddressSanitizer runs its programs under other tools too:
# LeakSanitizer traces the process itself at exit, which a tracer (strace)
# already holds, so a traced run leaves leak checking to the untraced runs;
# faketime preloads its library ahead of the sanitizer's runtime, which is
# harmless but refused by default.
TRACED_ENV = {"ASAN_OPTIONS": "detect_leaks=0"}
FAKETIME_ENV = {"ASAN_OPTIONS": "verify_asan_link_order=0"}


def mount_tmpfs(root, size):
    """Mounts a tmpfs of `size` bytes on the directory root: a disk of its own
    whose figures only the test changes, so statvfs and the programs agree to
    the byte however busy the host's own disks are. Root only."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("a disk of fixed size is a tmpfs, and mounting one needs root")
    p = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", root],
                       capture_output=True)
    if p.returncode != 0:
        raise AssertionError("mount -t tmpfs failed: " + p.stderr.decode().strip())


def unmount(root):
    # A process that still has the directory open (a terminal's shell being
    # killed) would keep it busy; a lazy unmount waits for it.
    if subprocess.run(["umount", root], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", root], check=True)


def realtime(argv):
    """argv run ahead of every ordinary process (SCHED_FIFO), where the host
    allows it. The speaker records by the wall clock and the BIOS waits by
    it: on a machine busy with other suites a late wake-up stretches a beep
    or a gap by a tick or more, which no tolerance on a tick can absorb. A
    process of real-time priority that sleeps between ticks wakes on time
    whatever else runs."""
    if _realtime_allowed():
        return ["chrt", "-f", "10", *argv]
    return list(argv)


_REALTIME = []


def _realtime_allowed():
    if not _REALTIME:
        ok = shutil.which("chrt") is not None and subprocess.run(
            ["chrt", "-f", "10", "true"], capture_output=True).returncode == 0
        _REALTIME.append(ok)
    return _REALTIME[0]


LIBFAKETIME_DIRS = ("/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/aarch64-linux-gnu/faketime",
                    "/usr/lib/faketime", "/usr/lib64/faketime", "/usr/local/lib/faketime")


def faketime_env(when):
    """The environment that shifts a program's clock to `when` (a time such
    as "2026-03-01 08:00:00", from which the clock runs on, or libfaketime's
    own "@...", "+1d" forms).

    The library is preloaded directly rather than through the faketime
    program: that program names a semaphore and a shared memory segment
    after its own process id and refuses to start (exit code 1, nothing
    printed) when one of that name is left in /dev/shm by a faketime that
    was killed, as any process id comes round again on a busy machine."""
    for d in LIBFAKETIME_DIRS:
        lib = os.path.join(d, "libfaketime.so.1")
        if os.path.exists(lib):
            break
    else:
        raise AssertionError("libfaketime is not installed (.ci/packages/base.txt lists faketime)")
    preload = os.environ.get("LD_PRELOAD", "")
    return {"FAKETIME": when if when.startswith(("@", "+", "-")) else "@" + when,
            "LD_PRELOAD": lib + (" " + preload if preload else ""), **FAKETIME_ENV}


def run(name, *words, cwd=None, drives=None, env=None, faketime=None, stdin=subprocess.DEVNULL,
        timeout=120, realtime_priority=False):
    """Runs build/NAME with the words as its command line.

    drives: a dict such as {"C": "/tmp/x"}, made into QTOOLS_DRIVES.
    faketime: a time for libfaketime ("2026-03-01 08:00:00"), so the
    machine's clock, and the stamps it gives files, are shifted together.
    timeout: only ends a hang; a busy machine may take long over a run.
    realtime_priority: for runs whose sound or waits are measured.
    """
    full_env = dict(os.environ)
    full_env.pop("QTOOLS_DRIVES", None)
    full_env.setdefault("QTOOLS_SPEAKER", "off")
    if drives is not None:
        full_env["QTOOLS_DRIVES"] = ";".join(f"{k}={v}" for k, v in drives.items())
    if env:
        full_env.update(env)
    argv = [program(name), *words]
    if faketime is not None:
        full_env.update(faketime_env(faketime))
    if realtime_priority:
        argv = realtime(argv)
    p = subprocess.run(argv, cwd=cwd, env=full_env, stdin=stdin, capture_output=True,
                       timeout=timeout)
    return Result(p.returncode, p.stdout, p.stderr)
