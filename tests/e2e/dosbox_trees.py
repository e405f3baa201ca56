"""What the DOSBox tests share: the trees both sides run on, what a tree
holds afterwards, the space tool's figures as a mount's -size makes them,
and a pool that runs the rows' sessions side by side.

DOSBox 0.74's host drives, as measured: 4301h (set attributes) succeeds and
changes nothing; 4300h and find answer 20h (archive) for every file;
5701h (set date and time) succeeds and changes nothing; 36h answers fixed
figures unless the mount gives -size; "." and ".." show at the root too;
directories come before files; long host names get ~1 aliases that depend
on the order readdir gives. The trees here give every file the archive
attribute on the Linux side too, so the listings can agree.
"""
import calendar
import contextlib
import os
import re
import struct
import time

from harness import mount_tmpfs, unmount

ARCHIVE_XATTR = b"0x20"


def stamp(text):
    """Seconds since 1970 of a UTC time "YYYY-MM-DD HH:MM:SS"."""
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


# Trees: relative path, contents (None for a directory), modification time.
TREES = {
    "plain": [
        ("A.TXT", b"alpha\r\n", "1987-12-25 10:30:00"),
        ("B.TXT", b"bb", "1988-01-02 09:00:00"),
        ("C.BAK", b"", "1986-06-15 23:59:58"),
        ("README", b"read me first\r\n", "1990-02-03 12:00:00"),
        ("ZED.DAT", b"z" * 5000, "1999-12-31 23:59:58"),
        ("LONGNAME.TXT", b"eight.three", "1992-02-29 14:15:16"),
        ("SUB/D.TXT", b"delta", "1988-03-04 05:06:08"),
        ("SUB/E.BAK", b"echo echo", "1987-07-07 07:07:06"),
        ("SUB/DEEP/F.TXT", b"f", "2001-09-09 01:46:40"),
        ("OTHER/G.BAK", b"golf", "1989-11-09 18:00:00"),
        ("LONGDIRE/H.TXT", b"hotel", "1993-03-03 03:03:04"),
        ("LONGDIRE/", None, "1990-01-01 00:00:00"),
        ("SUB/DEEP/", None, "1990-01-01 00:00:00"),
        ("SUB/", None, "1990-01-01 00:00:00"),
        ("OTHER/", None, "1990-01-01 00:00:00"),
    ],
    "many": [(f"F{i:02d}.TXT", b"x" * i, "1995-05-05 12:00:00") for i in range(30)],
    "empty": [],
    "long": [
        ("verylongfilename.txt", b"long", "1991-01-01 00:00:00"),
        ("SHORT.TXT", b"short", "1991-01-01 00:00:00"),
    ],
    "marker": [("OLD.DAT", b"", "1987-01-01 00:00:00")],
    # Sparse files: sizes a 32-bit long holds as negative numbers, and past
    # what DOS's 32-bit size holds at all.
    "big": [
        ("BIG.DAT", 3 << 30, "1998-08-08 08:08:08"),
        ("SMALL.DAT", b"s", "1998-08-08 08:08:08"),
    ],
    "huge": [("HUGE.DAT", 5 << 30, "1998-08-08 08:08:08")],
}


def make_tree(root, name, linux):
    for rel, content, when in TREES[name]:
        path = os.path.join(root, rel)
        if content is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            if isinstance(content, int):
                f.truncate(content)  # a hole: no disk space, any size
            else:
                f.write(content)
        if linux:
            os.setxattr(path, "user.DOSATTRIB", ARCHIVE_XATTR)
    # Times last, directories after their files.
    for rel, content, when in TREES[name]:
        t = stamp(when)
        os.utime(os.path.join(root, rel), (t, t))


def snapshot(root):
    """What the tree holds: each path with its bytes and time (directories:
    None and their time)."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, root).upper()
            st = os.stat(p)
            if n in dirnames:
                out[rel + "/"] = (None, int(st.st_mtime))
            elif st.st_size > 1 << 20:
                out[rel] = (st.st_size, int(st.st_mtime))
            else:
                with open(p, "rb") as f:
                    out[rel] = (f.read(), int(st.st_mtime))
    return out


def attributes(root):
    """user.DOSATTRIB of every file, as the Linux build keeps attributes."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in filenames:
            p = os.path.join(dirpath, n)
            out[os.path.relpath(p, root).upper()] = os.getxattr(p, "user.DOSATTRIB")
    return out


def without_new_times(tree, before):
    """A time the run gave an entry (created, written, a directory that got
    a new entry) is the clock's at that moment, which two runs cannot
    share: it shows as "now" when it is within minutes of the clock."""
    now = time.time()

    def when(k, v):
        if k in before and before[k][1] == v[1]:
            return v[1]
        return "now" if abs(v[1] - now) < 600 else v[1]
    return {k: (v[0], when(k, v)) for k, v in tree.items()}


# The Linux side of a row that runs the space tool has a disk of its own, of
# this size: the host's disk changes its free space while the suite runs, and
# a row's steps (and the figures DOSBox's mount is given from the first of
# them) must all see the same figures.
LINUX_DISK = 4 << 20


@contextlib.contextmanager
def linux_drive(root, fixed, size=LINUX_DISK):
    """The directory root as the Linux side's drive, on a tmpfs of size
    bytes when fixed. The trees keep user.DOSATTRIB there, which a tmpfs
    holds from Linux 6.6 on."""
    if not fixed:
        yield root
        return
    mount_tmpfs(root, size)
    try:
        yield root
    finally:
        unmount(root)


def space_figures(size):
    """The three byte counts 36h's figures make, as the space tool forms
    them: free, used and total."""
    bps, spc, total, free = size
    cluster = bps * spc
    return free * cluster, (total - free) * cluster, total * cluster


def meg(n):
    # The figure is worked out in single precision, as the tool does it.
    m = struct.unpack("f", struct.pack("f", struct.unpack("f", struct.pack("f", float(n)))[0]
                                       / 1000000.0))[0]
    return "%-3.1f" % m


def figures_replaced(text, size):
    """The Linux build's report with DOSBox's figures in place of the host
    drive's."""
    free, used, total = space_figures(size)
    out = []
    for line in text.split(b"\r\n"):
        for word, value in ((b"Free  ", free), (b"Used  ", used), (b"Total ", total)):
            if line.startswith(b"    " + word + b"space on drive is"):
                line = (b"    %sspace on drive is %9d   (%s Meg)" % (word, value, meg(value).encode()))
        out.append(line)
    return b"\r\n".join(out)


def used_percent(text):
    """The whole percentage in use, as the space tool works it out, from
    the used and total figures of its report."""
    used = int(re.search(rb"Used  space on drive is +(\d+)", text).group(1))
    total = int(re.search(rb"Total space on drive is +(\d+)", text).group(1))
    return min(100, used // (total // 100))


def same_percent(linux_text):
    """Figures for DOSBox's mount that put the drive exactly as full, in
    whole percent, as the host drive the Linux build measured: the usage
    scale and the warnings then agree byte for byte."""
    pct = used_percent(linux_text)
    return (512, 8, 10000, 10000 - 100 * pct)


def attempt(run_one):
    """run_one for a pool: an exception comes back as the row's outcome, to
    be raised in the row's own subtest."""
    def run_or_fail(row):
        try:
            return run_one(row)
        except BaseException as e:
            return e
    return run_or_fail


def workers():
    # Each DOSBox runs at cycles=max and takes a core; leave the rest to
    # the tests that run beside this one.
    return max(1, min(4, len(os.sched_getaffinity(0)) // 2))
