"""The four tools as DOS programs in DOSBox against the Linux build: one table
of command lines, each run as a .COM in DOSBox and through the Linux build
on identical trees, comparing the bytes printed, the exit codes and the
trees left behind. Where DOSBox 0.74 is known to act otherwise than DOS, a
row says why and checks what DOSBox does do.

DOSBox 0.74's host drives, as measured: 4301h (set attributes) succeeds and
changes nothing; 4300h and find answer 20h (archive) for every file;
5701h (set date and time) succeeds and changes nothing; 36h answers fixed
figures unless the mount gives -size; "." and ".." show at the root too;
directories come before files; long host names get ~1 aliases that depend
on the order readdir gives. The trees here give every file the archive
attribute on the Linux side too, so the listings can agree.
"""
import calendar
import concurrent.futures
import ctypes
import os
import random
import re
import shlex
import shutil
import struct
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, Optional

import dosbox
from dosbox import Step
from harness import program, run
from terminal import Terminal, wait_for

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


@dataclass
class Row:
    name: str
    steps: list
    tree: str = "plain"
    # The figures DOSBox's disk free answers for C:.
    size: tuple = (512, 8, 4000, 1000)
    faketime: Optional[str] = None
    # Why DOSBox differs here, and the check of what it does instead.
    differs: Optional[str] = None
    check: Optional[Callable] = None


@dataclass
class Outcome:
    before: dict
    linux: list = field(default_factory=list)  # (code, out) a step
    linux_tree: dict = None
    linux_attrs: dict = None
    size: tuple = None  # the figures DOSBox's mount was given
    dos: list = None
    dos_tree: dict = None


def run_linux(row, root):
    results = []
    for step in row.steps:
        r = run(step.tool, *step.words, drives={"C": root}, cwd=os.path.join(root, step.cwd),
                env={"TZ": "UTC"}, faketime=row.faketime)
        results.append((r.code, r.out))
    return results


def run_row(row):
    work = tempfile.mkdtemp(prefix="qtools-dosbox-row-")
    try:
        linux_root = os.path.join(work, "linux")
        dos_root = os.path.join(work, "dos")
        os.makedirs(linux_root)
        os.makedirs(dos_root)
        make_tree(linux_root, row.tree, linux=True)
        make_tree(dos_root, row.tree, linux=False)
        o = Outcome(before=snapshot(dos_root))
        o.linux = run_linux(row, linux_root)
        o.linux_tree = snapshot(linux_root)
        o.linux_attrs = attributes(linux_root)
        o.size = row.size(o.linux[0][1]) if callable(row.size) else row.size
        results = dosbox.run_session(dos_root, row.steps, size=o.size, faketime=row.faketime)
        o.dos = [(r.code, r.out) for r in results]
        o.dos_tree = snapshot(dos_root)
        return o
    finally:
        shutil.rmtree(work, ignore_errors=True)


# The checks of rows where DOSBox differs.

def same_output_tree_untouched(test, row, o):
    """The calls that change a file succeed in DOSBox and change nothing:
    the same bytes printed, and DOSBox's tree as it was."""
    test.assertEqual(o.dos, o.linux)
    test.assertEqual(o.dos_tree, o.before)
    changed = {k: v for k, v in o.linux_attrs.items() if v != ARCHIVE_XATTR}
    test.assertEqual(sorted(changed), ["C.BAK", "OTHER/G.BAK", "SUB/E.BAK"])


def same_output_dates_unchanged(test, row, o):
    """5701h succeeds and keeps the old date: the same bytes printed, the
    Linux files re-dated, DOSBox's not."""
    test.assertEqual(o.dos, o.linux)
    test.assertEqual(o.dos_tree, o.before)
    test.assertNotEqual(o.linux_tree, o.before)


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


def figures_from_mount(test, row, o):
    """36h answers the mount's -size figures, not the host disk's: the
    report shows those; every other byte and the exit code agree."""
    for (code, out), (lcode, lout) in zip(o.dos, o.linux):
        test.assertEqual(code, lcode)
        test.assertEqual(out, figures_replaced(lout, o.size))
    test.assertEqual(o.dos_tree, o.before)


def long_name_alias(test, row, o):
    """A long host name: the stand-in shows a hash alias, DOSBox a ~1 alias
    in readdir order; everything else agrees."""
    (code, out), (lcode, lout) = o.dos[0], o.linux[0]
    test.assertEqual(code, lcode)
    test.assertIn(b"VERYLO~1.TXT", out)
    test.assertRegex(lout, rb"VERYL~[0-9A-Z]{2}\.TXT")
    normal = lambda b: b.replace(b"VERYLO~1.TXT", b"<alias>")
    test.assertEqual(normal(out), re.sub(rb"VERYL~[0-9A-Z]{2}\.TXT", b"<alias>", lout))


def size_low_bits(test, row, o):
    (code, out), (lcode, lout) = o.dos[0], o.linux[0]
    test.assertEqual(code, lcode)
    wrapped = str((5 << 30) & 0xFFFFFFFF).encode()
    test.assertEqual(out, lout.replace(b"4294967295", wrapped))


def create_error_3(test, row, o):
    (code, out), (lcode, lout) = o.dos[0], o.linux[0]
    test.assertEqual(code, lcode)
    test.assertIn(b"DOS file error 15 ", lout)
    test.assertEqual(out, lout.replace(b"DOS file error 15 ", b"DOS file error 3 "))
    test.assertEqual(o.dos_tree, o.before)


S = Step
ROWS = [
    # The attribute tool.
    Row("qflag lists a directory", [S("qflag", ["*.*"])]),
    Row("qflag walks the drive", [S("qflag", ["*.TXT", "/S"])]),
    Row("qflag walks from a subdirectory", [S("qflag", ["*.*", "/S"], cwd="SUB")]),
    Row("qflag names a directory", [S("qflag", ["SUB\\*.*"])]),
    Row("qflag, relative from a subdirectory", [S("qflag", ["..\\OTHER\\*.BAK"], cwd="SUB")]),
    Row("qflag cuts names to 8.3", [S("qflag", ["ZED.DATA"]), S("qflag", ["LONGNAMEXYZ.TXTX"]),
                                    S("qflag", ["LONGDIRECTORY\\*.*"]),
                                    S("qstamp", ["LONGDIRECTORY\\H.TXTXX", "/T/N:1-1-90/I:12:00"])]),
    Row("qflag finds nothing (18)", [S("qflag", ["*.XYZ"])]),
    Row("qflag in a missing directory (3)", [S("qflag", ["NODIR\\*.*"])]),
    Row("qflag on an invalid drive", [S("qflag", ["Q:*.*"])]),
    Row("qflag selects by size", [S("qflag", ["*.*", "/SZ:)3"]), S("qflag", ["*.*", "/SZ:(3"])]),
    Row("qflag refuses a size past 32 bits", [S("qflag", ["*.*", "/SZ:99999999999"]),
                                              S("qflag", ["*.*", "/SZ:4294967296"])]),
    Row("qflag selects by date", [S("qflag", ["*.*", "/D:)01-01-88"]), S("qflag", ["*.*", "/D:=12-25-87"]),
                                  S("qflag", ["*.*", "/D:(25DEC87"])]),
    Row("qflag selects by attribute", [S("qflag", ["*.*", "/SA/S"]), S("qflag", ["*.*", "/SH"])]),
    Row("qflag pauses at each screen without a terminal", [S("qflag", ["*.*", "/M"])], tree="many"),
    Row("qflag first and last names", [S("qflag", ["*.*", "/F:B.TXT", "/L:README"])]),
    Row("qflag omits the pattern", [S("qflag", ["*.TXT", "/O"])]),
    Row("qflag test mode", [S("qflag", ["*.*", "/T/RY/HY"])]),
    Row("qflag bad switch", [S("qflag", ["*.*", "/Q"]), S("qflag", ["*.*/HX"])]),
    Row("qflag with many files", [S("qflag", ["*.*"])], tree="many"),
    Row("qflag help without a terminal", [S("qflag", [])]),
    Row("qflag lists sizes past 2 GiB", [S("qflag", ["*.*"]), S("qflag", ["*.*", "/SZ:)2147483647"]),
                                         S("qflag", ["*.*", "/SZ:(4294967295"])], tree="big"),
    Row("qflag lists a file past 4 GiB", [S("qflag", ["*.*"])], tree="huge",
        differs="DOSBox hands out the low 32 bits of a size past 4 GiB; the stand-in clamps it",
        check=size_low_bits),
    Row("qflag changes attributes", [S("qflag", ["*.BAK", "/S/AN/RY"])],
        differs="4301h succeeds and changes nothing", check=same_output_tree_untouched),
    Row("qflag shows a long name's alias", [S("qflag", ["*.*"])], tree="long",
        differs="long host names get ~1 aliases in readdir order", check=long_name_alias),

    # The stamp tool.
    Row("qstamp test mode, a given stamp", [S("qstamp", ["*.TXT", "/T/N:12-25-87/I:13:45"])]),
    Row("qstamp test mode, from a subdirectory", [S("qstamp", ["*.*", "/T/N:1-1-80/I:0:00"], cwd="SUB")]),
    Row("qstamp selects by date", [S("qstamp", ["*.*", "/T/D:)01-01-88/N:5-5-95/I:5:55"])]),
    Row("qstamp first and last", [S("qstamp", ["*.*", "/T/F:B.TXT/L:README/N:2-2-88/I:22:22"])]),
    # The clock's date and time, the same on both sides under faketime.
    Row("qstamp today's stamp", [S("qstamp", ["*.TXT", "/T"]), S("qstamp", ["*.TXT", "/T/N:0"]),
                                 S("qstamp", ["*.*", "/T/D:=0/N:-1"])], faketime="2026-03-01 08:00:00"),
    Row("qstamp finds nothing", [S("qstamp", ["*.XYZ", "/T"])]),
    Row("qstamp in a missing directory", [S("qstamp", ["NODIR\\*.*", "/T"])]),
    Row("qstamp bad switch and bad date", [S("qstamp", ["*.*", "/X"]), S("qstamp", ["*.*", "/N:13-45-87"])]),
    Row("qstamp help", [S("qstamp", [])]),
    Row("qstamp archive selection", [S("qstamp", ["*.*", "/T/A/N:1-2-90/I:0:01"])]),
    Row("qstamp opens and closes each of many files", [S("qstamp", ["*.*", "/N:6-6-96/I:6:06"])],
        tree="many", differs="5701h succeeds and keeps the old date", check=same_output_dates_unchanged),
    Row("qstamp re-dates files", [S("qstamp", ["*.TXT", "/N:12-25-87/I:13:45"])],
        differs="5701h succeeds and keeps the old date", check=same_output_dates_unchanged),

    # The space tool.
    Row("qspace bad switch", [S("qspace", ["/X"]), S("qspace", ["/W"])]),
    Row("qspace invalid drive", [S("qspace", ["Q:"])]),
    Row("qspace quiet and not low", [S("qspace", ["/M/W0"])]),
    Row("qspace help without a terminal", [S("qspace", ["/H"])]),
    Row("qspace report", [S("qspace", ["/N/C"]), S("qspace", ["C:", "/N"])],
        differs="36h answers the mount's -size figures", check=figures_from_mount),
    Row("qspace usage scale, redirected", [S("qspace", ["/C"]), S("qspace", ["C:/W0"])],
        size=same_percent, differs="36h answers the mount's -size figures", check=figures_from_mount),
    Row("qspace warns at the percentage", [S("qspace", ["/C/N/S/P/W100"]), S("qspace", ["/C/N/S/P/W1"])],
        size=same_percent, differs="36h answers the mount's -size figures", check=figures_from_mount),
    Row("qspace figures past 4 GiB", [S("qspace", ["/N/C"]), S("qspace", ["/N/C/B7864319"])],
        size=(4096, 64, 65535, 30000), differs="36h answers the mount's -size figures",
        check=figures_from_mount),
    Row("qspace warns and exits 1", [S("qspace", ["/W101/C/N/S/P"]), S("qspace", ["/B99999999999/N/S/P"]),
                                     S("qspace", ["/W101/C/N/P"])],  # the alarm through the ports
        differs="36h answers the mount's -size figures", check=figures_from_mount),

    # What every tool answers to the usual requests for help and version.
    Row("help and version", [S(t, [w]) for t in ("qflag", "qstamp", "qspace", "qtoday")
                             for w in ("/?", "--help", "--version")]),

    # The daily tool.
    Row("qtoday test mode without a marker", [S("qtoday", ["LOG.DAT", "/T"])]),
    Row("qtoday marks, then finds the mark", [S("qtoday", ["LOG.DAT"]), S("qtoday", ["LOG.DAT"]),
                                               S("qtoday", ["LOG.DAT", "/T"])]),
    Row("qtoday an old marker", [S("qtoday", ["OLD.DAT", "/T"]), S("qtoday", ["OLD.DAT"]),
                                  S("qtoday", ["OLD.DAT", "/T"])], tree="marker"),
    Row("qtoday in a subdirectory", [S("qtoday", ["SUB\\DAILY.DAT"]), S("qtoday", ["\\SUB\\DAILY.DAT", "/T"]),
                                      S("qtoday", ["NODIR\\DAILY.DAT"])]),
    Row("qtoday on a drive that does not exist", [S("qtoday", ["Q:\\DAILY.DAT"])],
        differs="DOSBox answers create on a drive it lacks with 3, the stand-in with 15",
        check=create_error_3),
    Row("the command tail splits at tabs and keeps 32 words",
        [S("qtoday", ["LOG.DAT\t/T"]), S("qtoday", ["LOG.DAT"] + ["x"] * 29 + ["/T"]),
         S("qtoday", ["LOG.DAT"] + ["x"] * 30 + ["/T"])]),
    Row("qtoday bad switch and help", [S("qtoday", ["LOG.DAT", "/X"]), S("qtoday", ["/H"])]),
]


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


class DosBoxTable(unittest.TestCase):
    maxDiff = None

    def test_rows(self):
        dosbox.need_dosbox()
        with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
            outcomes = list(pool.map(attempt(run_row), ROWS))
        for row, outcome in zip(ROWS, outcomes):
            with self.subTest(row.name):
                if isinstance(outcome, BaseException):
                    raise outcome
                if row.check is not None:
                    row.check(self, row, outcome)
                    continue
                for n, (dos, linux) in enumerate(zip(outcome.dos, outcome.linux)):
                    self.assertEqual(dos[1], linux[1], f"step {n}: printed bytes")
                    self.assertEqual(dos[0], linux[0], f"step {n}: exit code")
                self.assertEqual(without_new_times(outcome.dos_tree, outcome.before),
                                 without_new_times(outcome.linux_tree, outcome.before))



# Keys as tmux names them and as the BIOS hands them over: character, scan.
KEYS = {
    "Escape": (0x1B, 0x01), "NPage": (0x00, 0x51), "PPage": (0x00, 0x49), "Enter": (0x0D, 0x1C),
    "y": (ord("y"), 0x15), "n": (ord("n"), 0x31), "N": (ord("N"), 0x31), "q": (ord("q"), 0x10),
    "x": (ord("x"), 0x2D), "k": (ord("k"), 0x25), "Y": (ord("Y"), 0x15),
}


@dataclass
class KeyRow:
    """A run at the prompt: output on the screen, keys typed at its waits
    (ahead: typed before the program starts), the screen compared at each
    wait and at the exit."""
    name: str
    tool: str
    words: list
    keys: list
    ahead: list = field(default_factory=list)
    tree: str = "plain"
    cwd: str = ""
    size: tuple = (512, 8, 4000, 1000)
    # Applied to each Linux screen before the comparison, where DOSBox is
    # known to show otherwise.
    differs: Optional[str] = None
    fix: Optional[Callable] = None


def fixed_figures(size):
    """The Linux screen with the report's figures DOSBox's mount gives."""
    def fix(screen):
        text = "\r\n".join(screen.rows).encode("cp437")
        rows = figures_replaced(text, size).decode("cp437").split("\r\n")
        screen.rows = [r[:80].ljust(80) for r in rows]
        return screen
    return fix


KEY_ROWS = [
    KeyRow("qspace help pager, forward and back", "qspace", ["/H"],
           ["NPage", "NPage", "PPage", "NPage", "NPage", "Escape"]),
    KeyRow("qflag help pager without arguments", "qflag", [], ["NPage", "Escape"]),
    KeyRow("qflag asks before each file", "qflag", ["*.*", "/P/AY"], ["y", "q", "n", "Y", "Escape"]),
    KeyRow("qflag pauses at each screen", "qflag", ["*.*", "/M"], ["x", "Escape"], tree="many"),
    KeyRow("qflag pauses for a key typed during the run", "qflag", ["*.*"], ["Escape"],
           ahead=["k"], tree="many"),
    KeyRow("qstamp asks before each file", "qstamp", ["*.*", "/T/P/N:12-25-87/I:13:45"],
           ["y", "n", "Escape"]),
    KeyRow("qspace pauses after its warning", "qspace", ["/W101/C/N/S"], ["x"],
           differs="36h answers the mount's -size figures", fix=fixed_figures((512, 8, 4000, 1000))),
    KeyRow("qspace draws its scale and pauses", "qspace", ["/W101/S"], ["Enter"], size=same_percent,
           differs="36h answers the mount's -size figures, chosen as full as the host drive"),
]


def steady(term):
    """What the terminal shows once tmux has drawn all the program wrote:
    two readings a little apart that agree."""
    def same():
        first = term.shown()
        time.sleep(0.1)
        second = term.shown()
        return second if second == first else None
    return wait_for(same, "a steady screen")


def terminal_run(row, root):
    """The Linux build in a tmux window: what the terminal shows at each
    wait and at the end, and the exit code. The terminal, not the machine's
    screen model: text printed before the first BIOS call reaches the
    terminal only. Echo is off, as keys typed ahead on a PC are not shown."""
    quoted = " ".join(shlex.quote(w) for w in row.words)
    script = (f"cd {shlex.quote(os.path.join(root, row.cwd))}; stty -echo; clear; "
              'while [ ! -e "$DIR/go" ]; do sleep 0.02; done; '
              f"sh -c 'echo $$ > \"$DIR/pid\"; exec \"$TOOL\" \"$@\"' t {quoted}; "
              'echo $? > "$DIR/code"')
    term = Terminal(script, env={"TOOL": program(row.tool), "QTOOLS_DRIVES": f"C={root}",
                                 "TZ": "UTC"})
    try:
        for key in row.ahead:
            term.keys(key)
        with open(term.path("go"), "w"):
            pass
        screens = []
        for key in row.keys:
            term.blocked_on_key()
            screens.append(steady(term))
            term.keys(key)
        code = term.exit_code()
        return code, screens, steady(term)
    finally:
        term.close()


def run_key_row(row):
    work = tempfile.mkdtemp(prefix="qtools-dosbox-keys-")
    try:
        linux_root = os.path.join(work, "linux")
        dos_root = os.path.join(work, "dos")
        os.makedirs(linux_root)
        os.makedirs(dos_root)
        make_tree(linux_root, row.tree, linux=True)
        make_tree(dos_root, row.tree, linux=False)
        before = snapshot(dos_root)
        linux = terminal_run(row, linux_root)
        size, fix = row.size, row.fix
        if callable(size):
            size = size("\r\n".join(linux[2].rows).encode("cp437"))
            fix = fixed_figures(size)
        keys = [("T", 0) + KEYS[k] for k in row.ahead] + [("W", 0) + KEYS[k] for k in row.keys]
        dos = dosbox.run_session(dos_root, [Step(row.tool, row.words, row.cwd, keys)], size=size)[0]
        return before, snapshot(linux_root), linux, snapshot(dos_root), dos, fix
    finally:
        shutil.rmtree(work, ignore_errors=True)


class DosBoxKeys(unittest.TestCase):
    maxDiff = None

    def assert_same_screen(self, dos, linux, what):
        self.assertEqual(dos.text(), linux.text(), what)
        self.assertEqual(dos.cursor, linux.cursor, what + ": cursor")
        self.assertEqual(dos.visible_attributes(), linux.visible_attributes(), what + ": colours")

    def test_key_rows(self):
        dosbox.need_dosbox()
        with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
            outcomes = list(pool.map(attempt(run_key_row), KEY_ROWS))
        for row, outcome in zip(KEY_ROWS, outcomes):
            with self.subTest(row.name):
                if isinstance(outcome, BaseException):
                    raise outcome
                before, linux_tree, (code, screens, final), dos_tree, dos, fix = outcome
                fix = fix or (lambda screen: screen)
                waits = [s for s in dos.screens if s.tag != "X"]
                self.assertEqual([s.tag for s in waits], ["W"] * len(row.keys),
                                 "a wait for every key, and no wait without one")
                for n, (d, l) in enumerate(zip(waits, screens)):
                    self.assert_same_screen(d, fix(l), f"at wait {n + 1}")
                exits = [s for s in dos.screens if s.tag == "X"]
                self.assertEqual(len(exits), 1)
                self.assert_same_screen(exits[0], fix(final), "at the exit")
                self.assertEqual(dos.code, code)
                self.assertEqual(without_new_times(dos_tree, before),
                                 without_new_times(linux_tree, before))


def needs_kb(tool):
    """What the program's start-up asks of memory, and what DOS needs to
    load its file at all, in KiB: the image with its data, the least heap
    and the stack (pc/com.ld), and the prefix with the file."""
    with open(os.path.join(dosbox.DOS_BUILD, "tools", tool, tool + ".map")) as f:
        end = int(re.search(r"^ +0x([0-9a-f]+) +_end = ", f.read(), re.M).group(1), 16)
    loaded = 256 + os.path.getsize(os.path.join(dosbox.DOS_BUILD, tool.upper() + ".COM"))
    return (end + 4096 + 8192) / 1024, loaded / 1024


class DosBoxStartUp(unittest.TestCase):
    """A program DOS can load but that lacks room for its data, heap and
    stack says so and ends with 2 before it does anything: LOADFIX holds
    back all the memory but what lies halfway between the two. There is no
    Linux run to compare: the stand-in has no such limit."""

    def test_not_enough_memory(self):
        dosbox.need_dosbox()
        free = dosbox.free_memory_kb()
        for tool, words in (("qflag", ["*.*", "/AN"]), ("qstamp", ["*.*", "/N:1-1-90"]),
                            ("qspace", []), ("qtoday", ["LOG.DAT"])):
            with self.subTest(tool):
                needs, loaded = needs_kb(tool)
                self.assertLess(loaded + 4, needs)
                hold = int(free - (needs + loaded) / 2)
                with tempfile.TemporaryDirectory(prefix="qtools-dosbox-mem-") as root:
                    make_tree(root, "plain", linux=False)
                    before = snapshot(root)
                    step = Step(tool, words, keys=[("W", 0, 27, 1)],
                                before=[(f"LOADFIX -{hold} >NUL", "LOADFIX -F >NUL")])
                    result = dosbox.run_session(root, [step])[0]
                    self.assertEqual(result.code, 2)
                    self.assertEqual([s.tag for s in result.screens], ["X"])
                    self.assertEqual(result.screens[0].text()[0], "Not enough memory to run this program.")
                    self.assertEqual(snapshot(root), before)


class DosBoxFormatting(unittest.TestCase):
    """The runtime's printf and scanf as compiled for the PC (386 code, the
    x87, our 64-bit division), run in DOSBox by FMTCHECK on a generated
    set of cases, against glibc on the host: the unit tests hold the same
    engines against glibc as host code."""

    def cases(self):
        rng = random.Random(111)
        out = []

        def fmt(conversion, precision=True):
            f = "%" + "".join(c for c in "-+ #0" if rng.random() < 0.2)
            if rng.random() < 0.5:
                f += str(rng.randrange(25))
            if precision and rng.random() < 0.7:
                f += "." + str(rng.randrange(60 if rng.random() < 0.1 else 18))
            return f + conversion

        def double():
            pick = rng.randrange(5)
            if pick == 0:
                return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if pick == 1:
                return rng.randrange(-1000000, 1000001) / 10 ** rng.randrange(8)
            if pick == 2:
                return rng.randrange(100000) / (1 << rng.randrange(6))
            if pick == 3:
                return rng.getrandbits(53) * 2.0 ** rng.randrange(-100, 100)
            return float(rng.getrandbits(44)) / 1000000.0
        for _ in range(6000):
            out.append(("f", fmt(rng.choice("feEgG")), double()))
        for _ in range(2000):
            v = rng.getrandbits(64) >> rng.randrange(64)
            v = v - (1 << 64) if v >= 1 << 63 else v
            out.append(("q", fmt("ll" + rng.choice("diuxXo")), v))
        for _ in range(2000):
            v = rng.getrandbits(32) >> rng.randrange(32)
            v = v - (1 << 32) if v >= 1 << 31 else v
            out.append((rng.choice("ld"), None, v))
        for _ in range(2000):
            out.append(("m", "%-3.1f", rng.getrandbits(rng.randrange(1, 48))))
        for _ in range(500):
            out.append(("s", fmt("s"), rng.choice(["", "a", "QFLAG.COM", "C:\\WORK\\A.TXT"])))
        pieces = ["0", "1", "9", "12", "-", "+", " ", "x", "0x", "F", "99999999999999999999",
                  "2147483648", "4294967296", "-9223372036854775808", ","]
        scan_formats = ["%lld %lld", "%2lld%lld", "%llx,%lli", "%lld%*d%lld", "%llu %llo", "%5lli %3llx"]
        for _ in range(2000):
            text = "".join(rng.choice(pieces) for _ in range(rng.randrange(6)))
            out.append(("S", rng.choice(scan_formats), text))
        # The plain int and long cases get their conversion now, with the
        # value they print.
        done = []
        for kind, f, v in out:
            if kind in "ld":
                f = fmt(("l" if kind == "l" else "") + rng.choice("diux"))
            done.append((kind, f, v))
        return done

    @staticmethod
    def encode(kind, f, v):
        b = kind.encode() + f.encode() + b"\0"
        if kind == "f":
            return b + struct.pack("<d", v)
        if kind in "qm":
            return b + struct.pack("<q", v)
        if kind in "ld":
            return b + struct.pack("<i", v)
        return b + v.encode("cp437") + b"\0"

    @staticmethod
    def expected(kind, f, v):
        libc = ctypes.CDLL(None)
        buf = ctypes.create_string_buffer(600)
        fb = f.encode()
        if kind == "f":
            libc.snprintf(buf, 512, fb, ctypes.c_double(v))
        elif kind == "q":
            libc.snprintf(buf, 512, fb, ctypes.c_longlong(v))
        elif kind in "ld":
            # The PC's int and long are 32 bits; the host's long is 64.
            letter = f[-1]
            host = v & 0xFFFFFFFF if letter in "uxo" else v
            arg = ctypes.c_uint(host) if letter in "uxo" else ctypes.c_int(host)
            libc.snprintf(buf, 512, fb.replace(b"l", b""), arg)
        elif kind == "m":
            m = struct.unpack("f", struct.pack("f", struct.unpack("f", struct.pack("f", float(v)))[0]
                                               / 1000000.0))[0]
            libc.snprintf(buf, 512, fb, ctypes.c_double(m))
        elif kind == "s":
            libc.snprintf(buf, 512, fb, v.encode("cp437"))
        else:
            a, b = ctypes.c_longlong(-7), ctypes.c_longlong(-7)
            count = libc.sscanf(v.encode(), fb, ctypes.byref(a), ctypes.byref(b))
            return f"{count} {a.value} {b.value}"
        return buf.value.decode("cp437")

    def test_generated_cases(self):
        dosbox.need_dosbox()
        cases = self.cases()
        with tempfile.TemporaryDirectory(prefix="qtools-dosbox-fmt-") as root:
            with open(os.path.join(root, "CASES.BIN"), "wb") as f:
                for case in cases:
                    f.write(self.encode(*case))
            result = dosbox.run_session(root, [Step("fmtcheck", ["C:\\CASES.BIN", "C:\\RESULT.TXT"])])[0]
            self.assertEqual(result.code, 0)
            with open(os.path.join(root, "RESULT.TXT"), "rb") as f:
                lines = f.read().decode("cp437").split("\n")
        self.assertEqual(len(lines), len(cases) + 1)
        wrong = [f"{kind} {f!r} {v!r}: {line!r} vs glibc {self.expected(kind, f, v)!r}"
                 for (kind, f, v), line in zip(cases, lines) if line != self.expected(kind, f, v)]
        self.assertEqual(wrong[:20], [])
        self.assertGreater(len(set(lines)), len(cases) // 2)  # the cases say something


if __name__ == "__main__":
    unittest.main()
