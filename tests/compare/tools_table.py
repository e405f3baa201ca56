#!/usr/bin/env python3
"""Runs a wide table of command lines through the four tools of two builds
and compares what each run printed (stdout, stderr), its exit code and the
drive it left behind, byte for byte.

    python3 tests/compare/tools_table.py BUILD_BEFORE BUILD_AFTER [-k WORD] [-v]

Every run starts from a fresh copy of the same drive, once as a host
directory and once as a FAT image, under a clock fixed with faketime, so
that stamps, dates and "today" are the same for both builds. As root the
host directory is a tmpfs of fixed size (so that qspace's figures are the
same in both runs); otherwise qspace's runs on the host directory are left
to the image. Beside the table, lines built from the fuzz dictionary's
pieces with a fixed seed widen the net. Exit code 0 when every run agrees.
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402  the e2e tests' drives
CLOCK = "2026-03-04 05:06:07"
TIMEOUT = 20
TOOLS = ("qflag", "qstamp", "qspace", "qtoday")
LIBFAKETIME = next((p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                "/usr/lib/faketime/libfaketime.so.1") if os.path.exists(p)),
                   None)

# The drive: host path -> (content, mtime as "YYYY-MM-DD HH:MM:SS", DOS attribute or None).
FILES = {
    "README.TXT": (b"hello\r\n", "1987-12-25 10:30:00", None),
    "report.txt": (b"x" * 3000, "2026-03-01 08:00:00", 0x20),
    "HIDDEN.SYS": (b"", "1986-01-15 00:00:00", 0x06),
    "RO.BAT": (b"@echo off\r\n", "2026-03-04 01:00:00", 0x21),
    "OLD.BAK": (b"o" * 20000, "1990-06-30 12:00:00", 0x20),
    "NEW.BAK": (b"n" * 10, "2026-02-25 23:59:58", 0x20),
    "QTODAY.DAT": (b"", "2026-03-04 00:00:02", None),
    "LOG.DAT": (b"log\r\n", "2026-03-03 22:00:00", None),
    "SUB/A.BAK": (b"a", "2026-03-04 04:00:00", None),
    "SUB/B.TXT": (b"bb", "2001-09-09 09:09:09", 0x01),
    "SUB/OLD.DAT": (b"", "2026-03-02 00:00:00", None),
    "SUB/DEEPER/Z.TXT": (b"z", "1999-12-31 23:59:58", None),
    "WORK/W.TXT": (b"w", "2026-03-04 05:00:00", None),
}
DIRS = ("SUB", "SUB/DEEPER", "WORK", "EMPTY")


def cases():
    """(tool, words) rows: every switch of every help page, and the places
    where the four readers part."""
    long_name = "A" * 30
    t = []
    add = lambda tool, *rows: t.extend((tool, list(r)) for r in rows)
    for tool in TOOLS:
        add(tool, [], ["/?"], ["--help"], ["--version"], ["x", "/?"], ["*.*/?"],
            ["A" * 101 + "/?"], ["/H"], ["/h"], ["--HELP"], ["--help", "/T"], ["x", "--help"],
            ["/"], ["//"], ["/ "], ["/X"], ["x", "/T" * 41], ["x/" + "T/" * 40],
            ["A" * 120], ["A" * 99 + "/T"], ["A" * 67], ["A" * 66], ["A" * 80 + "/T"])
    # The attribute tool.
    add("qflag",
        ["*.*"], ["*.BAK"], ["*.bak/s/an"], ["*.BAK", "/S/AN"], ["*.BAK", "/S", "/AN"],
        ["*.*", "/T", "/HY"], ["*.*", "/HY/HN"], ["*.*", "/HN"], ["*.*", "/RY"], ["*.*", "/RN"],
        ["*.*", "/AY"], ["*.*", "/AN"], ["*.*", "/SY"], ["*.*", "/SN"], ["*.*", "/T/SY"],
        ["*.*", "/SH"], ["*.*", "/SS"], ["*.*", "/SR"], ["*.*", "/SA"], ["*.*", "/sh/ss"],
        ["*.*", "/S"], ["\\*.*", "/S"], ["*.TXT", "/S/O"], ["*.*", "/O"], ["*.BAK", "/O"],
        ["*.*", "/M"], ["*.*", "/P"], ["*.*", "/T"], ["*.*", "/t/p/m"],
        ["*.*", "/F:README.TXT"], ["*.*", "/f:readme.txt/L:ro.bat"], ["*.*", "/F:"],
        ["*.*", "/F:/T"], ["*.*", "/L:"], ["*.*", "/F"], ["*.*", "/FX"], ["*.*", "/L"],
        ["*.*", "/F:" + long_name], ["*.*", "/L:" + "B" * 40], ["*.*", "/F:" + "C" * 29],
        ["*.*", "/F:NOPE.TXT"], ["*.*", "/L:NOPE.TXT"], ["*.*", "/T/F:" + long_name],
        ["*.*", "/D:)7"], ["*.*", "/D:(7"], ["*.*", "/D:=7"], ["*.*", "/D:7"], ["*.*", "/D:0"],
        ["*.*", "/D:(01-15-86"], ["*.*", "/D:)01-15-86"], ["*.*", "/D:)01/15/86"],
        ["*.*", "/D:=12-25-87"], ["*.*", "/D:12/25/87"], ["*.*", "/D:99-99-99"], ["*.*", "/D"],
        ["*.*", "/D:"], ["*.*", "/DI"], ["*.*", "/D:30"], ["*.*", "/D:25DEC87"],
        ["*.*", "/D:)" + "1" * 70], ["*.*", "/T/D:bad"],
        ["*.*", "/SZ:)10"], ["*.*", "/SZ:10"], ["*.*", "/SZ:(10"], ["*.*", "/SZ:)(10"],
        ["*.*", "/SZ:(-5"], ["*.*", "/SZ: 10"], ["*.*", "/SZ:10abc"],
        ["*.*", "/SZ:abc"], ["*.*", "/SZ:99999999999"], ["*.*", "/SZ:-99999999999"],
        ["*.*", "/SZ"], ["*.*", "/SZX"], ["*.*", "/SZ:"], ["*.*", "/SO"], ["*.*", "/sz:)3000"],
        ["*.*", "/MX"], ["*.*", "/X/T"], ["*.*", "/S/"], ["*.*", "/HX"], ["*.*", "/H"],
        ["*.*", "/R"], ["*.*", "/A"], ["*.*", "/T", "/X"], ["*.*", "/T/X"], ["*.*", "/TP"],
        ["/T", "*.BAK"], ["*.*", "T"], ["*.*", "x", "/T"], ["*.*/S"], ["*.BAK/T/P"],
        ["README.TXT/T"], ["*.*/"], ["*.* "], ["SUB"], ["sub"], ["SUB\\"], ["\\SUB"],
        ["\\SUB\\A.BAK"], ["SUB\\*.*"], ["NOPE\\X.TXT"], ["NOPE.TXT"], ["C:"], ["C:\\"],
        ["\\"], ["."], [".."], ["..\\*.TXT"], ["..\\SUB"], [".\\A.BAK"], ["...", "/T"],
        ["Z:"], ["Z:*.*"], ["C:*.BAK"], ["c:sub"], ["D:"], ["1:"], ["C:..", "/T"],
        ["\\" + "X" * 70], ["\\WORK\\" + "Y" * 62], ["EMPTY"], ["EMPTY\\*.*"], ["*.ZZZ"],
        ["*.*", "/SZ:)10/D:)400/SA"], ["*.*", "/T/AY/SZ:(100"], ["*.*", "/AY", "/S"])
    # The stamp tool.
    add("qstamp",
        ["*.*"], ["*.TXT"], ["*.BAK/T/P"], ["/T", "*.BAK"], ["*.*", "/TP"], ["*.*", "/X/T"],
        ["*.*", "/F"], ["*.*", "/f:readme.txt"], ["*.*", "/F:"], ["*.*", "/L:"], ["*.*", "/F:/T"],
        ["*.*", "/F:" + long_name], ["*.*", "/L:" + "B" * 40], ["*.*", "/F:" + "C" * 29],
        ["*.*", "/L:OLD.BAK"], ["*.*", "/F:NEW.BAK/L:README.TXT"], ["*.*", "/L"],
        ["*.*", "/D:12/25/87"], ["*.*", "/D:(12/25/87"], ["*.*", "/D:)12/25/87"],
        ["*.*", "/D:30"], ["*.*", "/D:12/25/87/T"], ["*.*", "/D:12/25/87/"],
        ["*.*", "/D:=12-25-87"], ["*.*", "/D"], ["*.*", "/D5"], ["*.*", "/D:"],
        ["*.*", "/D:13-45-87"], ["*.*", "/D:" + "1" * 90], ["*.*", "/D:" + "1" * 78],
        ["*.*", "/N:12-25-87"], ["*.*", "/N:25DEC87"], ["*.*", "/N:12/25/87"], ["*.*", "/N:=5"],
        ["*.*", "/N:13-45-87"], ["*.*", "/N"], ["*.*", "/N:"], ["*.*", "/N:(3"],
        ["*.*", "/N:" + "2" * 90], ["*.*", "/I:10:30"], ["*.*", "/I:25:00"], ["*.*", "/IX7:15"],
        ["*.*", "/I"], ["*.*", "/I:"], ["*.*", "/I/T"], ["*.*", "/I:1:2:3"],
        ["*.*", "/I:" + "3" * 90], ["*.*", "/N:12-25-87/I:10:30/T"], ["*.*", "/A"], ["*.*", "/M"],
        ["*.*", "/P"], ["*.*", "/T"], ["*.*", "/a/m/p/t"], ["*.*", "/T", "/X"], ["*.*", "/T/H"],
        ["*.*", "/T", "x", "/A"], ["*.*/"], ["A:"], ["A:*.TXT"], ["C:"], ["C:*.TXT"], ["C:\\"],
        ["SUB"], ["\\SUB"], ["\\SUB\\"], ["\\SUB\\*.BAK"], ["\\SUB\\*.ZZZ"], ["\\SUB\\A.BAK"],
        ["\\SUB\\DEEPER"], ["\\S*"], ["NOPE\\X.TXT"], ["\\NOPE\\X.TXT"], ["*.ZZZ"], ["."],
        [".."], ["..\\*.*"], ["\\"], ["Z:"], ["Z:\\X"], ["\\" + "X" * 65], ["\\WORK\\" + "Y" * 60],
        ["\\EMPTY"], ["x" * 66 + "/T"])
    # The space tool: every run on the fixed-size drive; /P keeps a warning
    # from waiting for a key.
    add("qspace",
        ["C:"], ["c:"], ["C:/W10"], ["C:", "/W10"], ["C:/W100/P"], ["C:", "/W100", "/P", "/S"],
        ["C:", "/B999999/P/S"], ["C:", "/B1/P"], ["/W"], ["/Wx"], ["/B"], ["/Bx"],
        ["C:", "/B999999999999999999999999/P/S"], ["C:", "/W99999999999999999999/P/S"],
        ["C:", "/N"], ["C:", "/M"], ["C:", "/M/W100/P/S"], ["C:", "/P"], ["C:", "/S"], ["C:", "/C"],
        ["C:", "/s/b2000/n"], ["C:", "/NM"], ["C:", "/W10X"], ["C:", "/X"], ["Q"], ["Z:"],
        ["/W10", "C:"], ["C:/T"], ["C: ", "/N"], ["C:\\"], ["C:x"], ["1:"], ["C:", "/c/n/m"],
        ["C:", "/W-1"], ["C:", "/W0/B0"], ["C:", "/N", "x", "/C"], ["C:/H"])
    # The daily tool.
    add("qtoday",
        ["/T"], ["LOG.DAT", "/T"], ["LOG.DAT/T/N"], ["NEW.DAT", "/T"], ["NEW.DAT", "/N", "/T"],
        ["QTODAY.DAT", "/R", "/T"], ["\\QTODAY.DAT", "/N"], ["/R"], ["/R/T"], ["LOG.DAT", "/R/T"],
        ["/N"], ["/TX"], ["/T/X"], ["/t/n"], ["*.DAT", "/T"], ["SUB", "/T"], ["SUB\\A.BAK", "/T"],
        ["LOG.DAT", "T"], ["NOPE\\X.DAT", "/T"], ["Z:X.DAT", "/T"], ["A" * 60 + "/" + "T/" * 40],
        ["lower.dat", "/T"], ["README.TXT", "/T"], ["/T", "LOG.DAT"])
    return t


def fuzz_lines(seed=17, per_tool=120):
    """Command lines made of the fuzz dictionary's pieces, the same every run."""
    pieces = []
    for name in ("words.dict", "typed.dict"):
        path = os.path.join(ROOT, "tests", "fuzz", name)
        if not os.path.exists(path):
            continue
        for line in open(path, encoding="latin-1"):
            m = re.match(r'^\s*"(.*)"\s*$', line)
            if m:
                text = m.group(1).encode("latin-1").decode("unicode_escape")
                if text.isascii() and "\0" not in text:
                    pieces.append(text)
    rnd = random.Random(seed)
    out = []
    for tool in TOOLS:
        for _ in range(per_tool):
            tail = "".join(rnd.choice(pieces) + rnd.choice(["", "", " "])
                           for _ in range(rnd.randint(1, 6)))
            words = tail.split()
            if tool == "qspace" and not any(w.upper().startswith("/P") for w in words):
                words.append("/P")
            if words:
                out.append((tool, words))
    return out


def set_attr(path, attr):
    os.setxattr(path, "user.DOSATTRIB", ("0x%x" % attr).encode())


def epoch(stamp):
    return time.mktime(time.strptime(stamp, "%Y-%m-%d %H:%M:%S"))


def fill_host(root):
    for d in DIRS:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for rel, (content, stamp, attr) in FILES.items():
        path = os.path.join(root, rel)
        with open(path, "wb") as f:
            f.write(content)
        t = epoch(stamp)
        os.utime(path, (t, t))
        if attr is not None:
            set_attr(path, attr)


def make_image(work):
    """A FAT12 image holding the same files, made once and copied per run."""
    img = os.path.join(work, "template.img")
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mkfs.fat", "-i", "12345678", "-n", "QTOOLS", "-C", img, "1440"],
                   check=True, capture_output=True)
    src = os.path.join(work, "src")
    os.makedirs(src)
    for d in DIRS:
        subprocess.run(["mmd", "-i", img, "::" + d], check=True, capture_output=True, env=env)
    for rel, (content, stamp, attr) in FILES.items():
        path = os.path.join(src, "f")
        with open(path, "wb") as f:
            f.write(content)
        t = epoch(stamp)
        os.utime(path, (t, t))
        subprocess.run(["mcopy", "-m", "-o", "-i", img, path, "::" + rel.upper()],
                       check=True, capture_output=True, env=env)
        if attr is not None:
            flags = [("+r" if attr & 1 else "-r"), ("+h" if attr & 2 else "-h"),
                     ("+s" if attr & 4 else "-s"), ("+a" if attr & 0x20 else "-a")]
            subprocess.run(["mattrib", "-i", img, *flags, "::" + rel.upper()],
                           check=True, capture_output=True, env=env)
    return img


def snapshot_host(root, since):
    """Every entry below root: type, size, stamp, DOS attribute and content.
    A stamp the kernel gave with its own clock (a file made by the run, not
    yet re-dated) is taken as "now": it is the host's time, not the tool's."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(dirnames) + sorted(filenames):
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            try:
                attr = os.getxattr(path, "user.DOSATTRIB")
            except OSError:
                attr = b""
            digest = ""
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()[:16]
            # A directory's own stamp is the host's: the kernel sets it, with
            # its own clock, whenever an entry comes or goes.
            isdir = os.path.isdir(path)
            out.append((os.path.relpath(path, root), oct(st.st_mode), 0 if isdir else st.st_size,
                        0 if isdir else ("now" if st.st_mtime_ns >= since
                                         else st.st_mtime_ns // 1_000_000_000),
                        attr, digest))
    return out


class Drives:
    """A fresh drive for each run, as a host directory or a FAT image."""

    def __init__(self, work, kind, template):
        self.work, self.kind, self.template = work, kind, template
        self.tmpfs = os.geteuid() == 0

    def __enter__(self):
        self.drive = harness.Drive()
        self.dir = self.drive.root
        if self.kind == "image":
            self.image = os.path.join(self.dir, "disk.img")
            shutil.copyfile(self.template, self.image)
            self.cwd = self.dir
            self.spec = self.image
        else:
            self.root = os.path.join(self.dir, "c")
            os.makedirs(self.root)
            if self.tmpfs:
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.root],
                               check=True)
            fill_host(self.root)
            self.cwd = os.path.join(self.root, "SUB")
            self.spec = self.root
        return self

    def snapshot(self, since):
        if self.kind == "image":
            with open(self.image, "rb") as f:
                return [hashlib.sha256(f.read()).hexdigest()]
        return snapshot_host(self.root, since)

    def __exit__(self, *exc):
        if self.kind == "host" and self.tmpfs:
            subprocess.run(["umount", self.root], check=True)
        self.drive.cleanup()


def run_once(build, tool, words, drives):
    env = dict(os.environ)
    env["QTOOLS_DRIVES"] = "C=" + drives.spec
    env["QTOOLS_SPEAKER"] = "off"
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
    env["TZ"] = "UTC"
    # The fixed clock starts at CLOCK and runs (the machine's waits count
    # its ticks), at a tenth of the real pace, so that a run held up by a
    # busy machine is still within the clock's first second: stamps compare
    # to the second.
    # libfaketime is preloaded directly: the faketime wrapper's semaphore
    # can clash with another wrapper's on a busy machine.
    env["LD_PRELOAD"] = LIBFAKETIME
    env["FAKETIME"] = f"@{CLOCK} x0.1"
    env["FAKETIME_NO_CACHE"] = "1"
    argv = [os.path.join(build, tool), *words]
    since = time.time_ns() - 1_000_000_000
    p = subprocess.Popen(argv, cwd=drives.cwd, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(timeout=TIMEOUT)
        result = (p.returncode, out, err)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        out, err = p.communicate()
        result = ("timeout", out, err)
    return result + (drives.snapshot(since),)


def compare_row(args, tool, words, kind, work, template):
    """None when both builds agree; their two results when they differ in two
    runs running; "unsteady" when a difference did not come again (a run
    held up past the fixed clock's second by a busy machine)."""
    seen = []
    for _ in range(2):
        results = []
        for build in (args.before, args.after):
            with Drives(work, kind, template) as drives:
                results.append(run_once(build, tool, words, drives))
        if results[0] == results[1]:
            if seen:
                return ("unsteady", seen[0])
            return None
        seen.append(results)
    return seen[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("-k", help="only the rows whose tool or words hold this text")
    ap.add_argument("-v", action="store_true", help="print every row")
    ap.add_argument("--no-fuzz", action="store_true", help="leave out the dictionary lines")
    args = ap.parse_args()
    args.before, args.after = os.path.abspath(args.before), os.path.abspath(args.after)
    for tool in TOOLS:
        for build in (args.before, args.after):
            if not os.path.exists(os.path.join(build, tool)):
                sys.exit(f"{build}/{tool} is not built")
    if LIBFAKETIME is None:
        sys.exit("libfaketime is not installed (apt-get install faketime)")

    rows = cases() + ([] if args.no_fuzz else fuzz_lines())
    if args.k:
        rows = [r for r in rows if args.k in r[0] + " " + " ".join(r[1])]
    work = tempfile.mkdtemp(prefix="qtools-table-")
    differ = unsteady = 0
    runs = 0
    try:
        template = make_image(work)
        for kind in ("host", "image"):
            for tool, words in rows:
                if kind == "host" and tool == "qspace" and os.geteuid() != 0:
                    continue  # the host's own disk would give other figures each run
                results = compare_row(args, tool, words, kind, work, template)
                runs += 1
                if results is None:
                    if args.v:
                        print(f"same [{kind}] {tool} {words!r}")
                    continue
                if results[0] == "unsteady":
                    unsteady += 1
                    print(f"unsteady [{kind}] {tool} {words!r}: differed once, agreed when run again")
                    results = results[1]
                else:
                    differ += 1
                    print(f"DIFFER [{kind}] {tool} {words!r}")
                for what, a, b in zip(("exit", "stdout", "stderr"), results[0], results[1]):
                    if a != b:
                        print(f"  {what}:\n    before: {a!r:.600}\n    after:  {b!r:.600}")
                if results[0][3] != results[1][3]:
                    gone = [e for e in results[0][3] if e not in results[1][3]]
                    new = [e for e in results[1][3] if e not in results[0][3]]
                    print(f"  files:\n    before: {gone!r:.600}\n    after:  {new!r:.600}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{runs} command lines, {differ} differ, {unsteady} unsteady")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
