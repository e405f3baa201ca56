"""FAT images made and read back by the real peers: mkfs.fat and fsck.fat
(dosfstools), sfdisk (fdisk) and mtools, and losetup for loop devices."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import program

PEERS = ["mkfs.fat", "fsck.fat", "mcopy", "mmd", "mattrib", "mdir", "minfo", "sfdisk"]
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")

# The kinds of drive every tool is tried on: how the image is made and
# which partition of it the drive names.
#   name: (mkfs options, size in KiB)
VOLUMES = {
    "floppy": ("", 1440),            # FAT12, 1.44 MB
    "fat16": ("-F 16 -s 4", 32768),
    "fat32": ("-F 32 -s 1", 40000),
    # 120 GB of 512-byte clusters: a FAT of 0.9 GiB per copy. Sparse but
    # for what mkfs.fat writes (its two FATs, 1.9 GB).
    "huge": ("-F 32 -s 1", 120 << 20),
}
# A hard disk: FAT16 in slot 1, an extended partition holding FAT12 (@5)
# and FAT32 (@6). Sectors of 512 bytes.
PARTITIONS = [
    # number, start, sectors, mkfs options
    (1, 2048, 20480, "-F 16"),
    (5, 24576, 16384, "-F 12"),
    (6, 43008, 81920, "-F 32 -s 1"),
]
SFDISK = ("label: dos\n"
          "start=2048,size=20480,type=6\n"
          "start=22528,size=102400,type=5\n"
          "start=24576,size=16384,type=e\n"
          "start=43008,size=81920,type=b\n")


def need_peers():
    """The peers are installed by .ci/packages/fat.txt; a missing one is a
    missing install step, not a reason to skip."""
    missing = [p for p in PEERS if shutil.which(p) is None and
               not os.path.exists("/usr/sbin/" + p) and not os.path.exists("/sbin/" + p)]
    if missing:
        raise AssertionError("missing peers (see .ci/packages/fat.txt): " + " ".join(missing))


def sh(*argv, check=True, input=None):
    p = subprocess.run(list(argv), env=MTOOLS_ENV, capture_output=True, input=input, timeout=120)
    if check and p.returncode != 0:
        raise AssertionError(f"{argv} failed ({p.returncode}): {p.stdout!r} {p.stderr!r}")
    return p.stdout.decode("latin-1")


class Image:
    """A FAT drive on a fresh image.

    kind: "floppy", "fat16", "fat32", "partitioned" (the drive is @5, the
    FAT12 logical drive of the extended partition), or "loop" (a FAT16
    image attached to a loop device, as root).
    """

    def __init__(self, kind):
        need_peers()
        self.kind = kind
        self.dir = tempfile.mkdtemp(prefix="qtools-fat-")
        self.path = os.path.join(self.dir, "disk.img")
        self.loop = None
        self.part_start = None
        if kind in VOLUMES:
            opts, kib = VOLUMES[kind]
            sh("mkfs.fat", *opts.split(), "-C", self.path, str(kib))
            self.drive = self.path
            self.mtools = self.path
        elif kind == "partitioned":
            with open(self.path, "wb") as f:
                f.truncate(64 << 20)
            sh("sfdisk", "-q", self.path, input=SFDISK.encode())
            for number, start, sectors, opts in PARTITIONS:
                sh("mkfs.fat", *opts.split(), "--offset", str(start), self.path, str(sectors // 2))
            self.part_start, self.part_sectors = 24576, 16384
            self.drive = self.path + "@5"
            self.mtools = f"{self.path}@@{24576 * 512}"
        elif kind == "loop":
            if os.geteuid() != 0:
                raise unittest.SkipTest("loop devices need root (CI runs as root)")
            sh("mkfs.fat", "-F", "16", "-s", "4", "-C", self.path, "32768")
            self.loop = sh("losetup", "--find", "--show", self.path).strip()
            self.drive = self.loop
            self.mtools = self.loop
        else:
            raise ValueError(kind)

    def cleanup(self):
        if self.loop:
            subprocess.run(["losetup", "-d", self.loop], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    # mtools on the drive
    def m(self, tool, *args, check=True):
        return sh(tool, "-i", self.mtools, *args, check=check)

    def put(self, files):
        """files: DOS path -> bytes or str; a path ending in "/" is a directory.
        A value (content, mtime) also gives the file a modification time."""
        for name, content in files.items():
            if name.endswith("/"):
                self.m("mmd", "::" + name.rstrip("/"))
                continue
            mtime = None
            if isinstance(content, tuple):
                content, mtime = content
            src = os.path.join(self.dir, "src")
            with open(src, "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)
            if mtime is not None:
                os.utime(src, (mtime, mtime))
            self.m("mcopy", "-m", "-o", src, "::" + name)

    def put_many(self, count, directory="", stem="F"):
        """`count` empty files F0.DAT, F1.DAT, ... in one mcopy call."""
        src = os.path.join(self.dir, "many")
        os.makedirs(src, exist_ok=True)
        paths = []
        for i in range(count):
            paths.append(os.path.join(src, f"{stem}{i}.DAT"))
            open(paths[-1], "wb").close()
        self.m("mcopy", *paths, "::" + directory + "/")
        shutil.rmtree(src)

    def attrs(self):
        """DOS path -> the attribute letters mattrib shows ("AHRS" order)."""
        out = {}
        for line in self.m("mattrib", "-/", "::").splitlines():
            m = re.match(r"^(.{10})\s*::(/.*)$", line)
            if m and m.group(2) != "/":
                out[m.group(2)[1:]] = "".join(sorted(m.group(1).replace(" ", "")))
        return out

    def entries(self, directory=""):
        """name -> (size, "YYYY-MM-DD", "H:MM") as mdir lists a directory."""
        out = {}
        for line in self.m("mdir", "::" + directory).splitlines():
            m = re.match(r"^(\S+)\s+(\S*)\s+(<DIR>|\d+)\s+(\d{4}-\d\d-\d\d)\s+(\d+:\d\d)", line)
            if m:
                name = m.group(1) + ("." + m.group(2) if m.group(2) else "")
                out[name] = (m.group(3), m.group(4), m.group(5))
        return out

    def free_bytes(self):
        text = self.m("mdir", "::")
        m = re.search(r"([\d ]+) bytes free", text)
        return int(m.group(1).replace(" ", ""))

    def minfo(self):
        return self.m("minfo", "::")

    def image_bytes(self):
        with open(self.path, "rb") as f:
            return f.read()

    def fsck_summary(self):
        p = subprocess.run(["fsck.fat", "-n", self._fsck_target()], capture_output=True)
        return p.stdout.decode("latin-1")

    def _fsck_target(self):
        if self.part_start is None:
            return self.path
        target = os.path.join(self.dir, "part.img")
        with open(self.path, "rb") as f:
            f.seek(self.part_start * 512)
            data = f.read(self.part_sectors * 512)
        with open(target, "wb") as f:
            f.write(data)
        return target

    def fsck(self, case):
        """fsck.fat -n finds nothing wrong (on the partition, for a
        partitioned image)."""
        p = subprocess.run(["fsck.fat", "-n", self._fsck_target()], capture_output=True)
        text = p.stdout.decode("latin-1")
        text = re.sub(r"Warning: Filesystem is FAT32 according to.*?some systems\.\n", "", text, flags=re.S)
        lines = [l for l in text.splitlines() if l.strip()]
        case.assertEqual((p.returncode, len(lines)), (0, 2), f"fsck.fat -n: {text}")

    def harm_after_kill(self):
        """What fsck.fat -n finds on an image a run was killed on, beyond
        what a kill may leave: lost clusters, FAT copies that differ where
        the first is the consistent one (fsck.fat then finds nothing else
        using the first), and a free-cluster hint off by no more than the
        lost clusters. An empty list when there is nothing else."""
        p = subprocess.run(["fsck.fat", "-n", self._fsck_target()], capture_output=True)
        text = p.stdout.decode("latin-1")
        text = re.sub(r"Warning: Filesystem is FAT32 according to.*?some systems\.\n", "", text, flags=re.S)
        lines = [l for l in text.splitlines() if l.strip()][1:-1]  # the version and the summary
        lost = 0
        harm = []
        for l in lines:
            m = re.match(r"Reclaimed (\d+) unused clusters? ", l)
            if m:
                lost += int(m.group(1))
        for l in lines:
            m = re.match(r"Free cluster summary wrong \((\d+) vs\. really (\d+)\)", l)
            if m:
                hint, really = int(m.group(1)), int(m.group(2))
                if not really - lost <= hint <= really:
                    harm.append(f"{l} with {lost} lost clusters")
            elif not (re.match(r"Reclaimed \d+ unused clusters? ", l) or l in (
                    "FATs differ but appear to be intact.", "  Using first FAT.", "  Auto-correcting.",
                    "Leaving filesystem unchanged.")):
                harm.append(l)
        return harm


def traced(tool, *words, drives, strace, timeout=300):
    """Runs build/TOOL under strace with its options (a trace, an injected
    fault); returns (exit code, stdout, stderr)."""
    if shutil.which("strace") is None:
        raise AssertionError("strace is not installed (.ci/packages/base.txt lists it)")
    env = dict(os.environ, QTOOLS_SPEAKER="off", ASAN_OPTIONS="detect_leaks=0",
               QTOOLS_DRIVES=";".join(f"{k}={v}" for k, v in drives.items()))
    p = subprocess.run(["strace", "-qq", *strace, program(tool), *words], env=env, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def writes_of(tool, *words, drives):
    """How many pwrite64 calls a run makes (on a copy the caller throws away)."""
    directory = tempfile.mkdtemp(prefix="qtools-trace-")
    try:
        trace = os.path.join(directory, "trace")
        traced(tool, *words, drives=drives, strace=["-e", "trace=pwrite64", "-o", trace])
        with open(trace) as f:
            return sum(1 for l in f if l.startswith("pwrite64("))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


KINDS = ["floppy", "fat16", "fat32", "partitioned", "loop"]


def local_mtime(year, month, day, hour, minute, second=0):
    return time.mktime((year, month, day, hour, minute, second, 0, 0, -1))
