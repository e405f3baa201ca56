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


def run(name, *words, cwd=None, drives=None, env=None, faketime=None, stdin=subprocess.DEVNULL,
        timeout=30):
    """Runs build/NAME with the words as its command line.

    drives: a dict such as {"C": "/tmp/x"}, made into QTOOLS_DRIVES.
    faketime: a time for Debian's faketime ("2026-03-01 08:00:00"), so the
    machine's clock, and the stamps it gives files, are shifted together.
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
        if shutil.which("faketime") is None:
            raise unittest.SkipTest("faketime is not installed")
        full_env.update(FAKETIME_ENV)
        argv = ["faketime", "-f", "@" + faketime if not faketime.startswith(("@", "+", "-")) else faketime] + argv
    p = subprocess.run(argv, cwd=cwd, env=full_env, stdin=stdin, capture_output=True,
                       timeout=timeout)
    return Result(p.returncode, p.stdout, p.stderr)
