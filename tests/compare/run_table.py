#!/usr/bin/env python3
"""Before/after comparison of the four tools of two builds.

    sudo python3 tests/compare/run_table.py BEFORE_BUILD AFTER_BUILD [--corpus DIR]... [-j N]
                                           [--only REGEX] [--list] [--keep-work]

BEFORE_BUILD and AFTER_BUILD are build directories holding qflag, qstamp,
qspace and qtoday. Every row of the table runs once through each build, each
time in a fresh fixture, and the two runs must agree on standard output,
standard error, the exit code and the files afterwards: on a host drive the
names, types, sizes, contents, modification times, permission bits and
user.DOSATTRIB values of every entry; on a FAT image the image's bytes. The
differences are printed as a table; the exit code is 1 when there is any, 0
when there is none and 2 when the run itself could not be made.

What keeps two runs of a row alike, so that only the builds can differ:
- the clock: every tool runs under faketime from 2026-03-04 05:06:07, slowed
  ten times, so no run reaches the next two-second step of a DOS time (the
  tunes still play, at a tenth of their speed);
- the disk: a host drive is a tmpfs of fixed size mounted for that one run
  in a mount namespace of the script's own, so qspace's figures are exact;
  a FAT drive is a copy of one image made once with mkfs.fat --invariant
  and mtools under a frozen clock;
- no terminal: standard input is /dev/null in a session of its own, so a
  prompt or a pause answers as to Escape at once;
- times the kernel gives an entry (a directory that got a new entry) are
  shown as "new" when they fall within the run.

The table: every switch of every help page, alone and in the combinations
where the readers differ (an empty /F:, slashes in /D:, over-long values, an
error after /T, a glued first word, bad switches, --help, --version, /?),
each on a host drive and on a FAT image; rows from tests/compare/
tools_table.py when that file exists (ROWS, TABLE or what its cases()
returns: (tool, words) or (tool, words, fixtures) or dicts with those keys); and with --corpus, every file of a fuzz
corpus replayed as a command tail through the real binaries on the fuzz
targets' own drive (C: its root, D: SUB\\DEEPER, started in SUB). A corpus
file's tool is the one its path names (build-fuzz/corpus/qflag_main/...),
or all four.

Needs root (or a user namespace) for the tmpfs mounts (which keep
user.DOSATTRIB from Linux 6.6 on), libfaketime, mkfs.fat and mtools. Not part of ctest: it needs two builds.
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TOOLS = ("qflag", "qstamp", "qspace", "qtoday")
FAKETIME = "@2026-03-04 05:06:07 x0.1"
FROZEN = "2026-03-04 05:06:07"  # mtools' clock while it builds the image
DISK = 8 << 20  # a host drive's tmpfs
NS_FLAG = "QTOOLS_COMPARE_NAMESPACE"
MTOOLS_ENV = {"MTOOLS_SKIP_CHECK": "1"}


def stamp(text):
    return time.mktime(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


# The host tree: relative path (a trailing "/" for a directory), contents,
# user.DOSATTRIB (None: none stored), modification time (local, TZ=UTC).
# Mixed names: 8.3 names in both cases, long names, spaces, a second dot,
# a name beyond ASCII, a dot file; every attribute; a read-only file by its
# permission bits; dates from 1980 to after "today" and today itself.
TREE = [
    ("README.TXT", b"hello\r\n", None, "1990-02-03 12:00:00"),
    ("A.TXT", b"alpha\r\n", "0x20", "1987-12-25 10:30:00"),
    ("B.TXT", b"bb", "0x0", "1988-01-02 09:00:00"),
    ("C.BAK", b"", "0x20", "1986-06-15 23:59:58"),
    ("report.txt", b"x" * 3000, "0x20", "2026-03-03 17:00:00"),
    ("HIDDEN.SYS", b"", "0x6", "1980-01-01 00:00:00"),
    ("SYSTEM.DAT", b"s" * 100, "0x4", "2000-02-29 02:02:02"),
    ("RO.BAT", b"@echo off\r\n", "0x21", "1995-05-05 05:05:04"),
    ("PERM.TXT", b"owner may not write", None, "1999-12-31 23:59:58"),
    ("ARCH.DOC", b"a" * 1024, "0x20", "2026-03-04 01:00:00"),
    (".profile", b"", None, "2001-09-09 01:46:40"),
    ("verylongfilename.txt", b"long", None, "1991-01-01 00:00:00"),
    ("two words.txt", b"tw", None, "1992-02-29 14:15:16"),
    ("a.b.c", b"abc", None, "1993-03-03 03:03:04"),
    ("MiXeD.Txt", b"mixed", "0x1", "2010-10-10 10:10:10"),
    ("CAF\u00c9.DAT", b"cafe", None, "2020-01-01 00:00:00"),
    ("ZED.DAT", b"z" * 5000, "0x27", "2030-01-01 00:00:00"),
    ("QTODAY.DAT", b"", None, "2026-03-04 00:00:02"),
    ("OLD.DAT", b"", None, "2026-03-01 08:00:00"),
    ("EIGHTCHR.EXT", b"8.3", None, "2026-02-04 05:06:06"),
    ("SUB/A.BAK", b"a", None, "1989-11-09 18:00:00"),
    ("SUB/b.bak", b"b", "0x1", "1988-03-04 05:06:08"),
    ("SUB/D.TXT", b"delta", "0x22", "2026-03-04 05:00:00"),
    ("SUB/DEEPER/Z.TXT", b"z", None, "2001-01-01 01:01:01"),
    ("SUB/DEEPER/F.TXT", b"f" * 10, "0x20", "1998-08-08 08:08:08"),
    ("Long directory name/inner file.doc", b"", None, "1994-04-04 04:04:04"),
    ("OTHER/G.BAK", b"golf", "0x20", "1989-11-09 18:00:00"),
    ("EMPTY/", None, None, "1990-01-01 00:00:00"),
    ("SUB/DEEPER/", None, None, "1990-01-01 00:00:00"),
    ("SUB/", None, None, "1990-01-01 00:00:00"),
    ("OTHER/", None, None, "1990-01-01 00:00:00"),
    ("Long directory name/", None, None, "1990-01-01 00:00:00"),
]
READ_ONLY_BY_MODE = ("PERM.TXT",)

# The FAT image: 8.3 names only where mtools would otherwise make long-name
# entries the tools do not show; attributes as mattrib letters.
IMAGE_TREE = [
    ("README.TXT", b"hello\r\n", "", "1990-02-03 12:00:00"),
    ("A.TXT", b"alpha\r\n", "a", "1987-12-25 10:30:00"),
    ("B.TXT", b"bb", "", "1988-01-02 09:00:00"),
    ("C.BAK", b"", "a", "1986-06-15 23:59:58"),
    ("REPORT.TXT", b"x" * 3000, "a", "2026-03-03 17:00:00"),
    ("HIDDEN.SYS", b"", "hs", "1980-01-01 00:00:00"),
    ("SYSTEM.DAT", b"s" * 100, "s", "2000-02-29 02:02:02"),
    ("RO.BAT", b"@echo off\r\n", "ra", "1995-05-05 05:05:04"),
    ("ARCH.DOC", b"a" * 1024, "a", "2026-03-04 01:00:00"),
    ("verylongfilename.txt", b"long", "", "1991-01-01 00:00:00"),
    ("ZED.DAT", b"z" * 5000, "rhsa", "2030-01-01 00:00:00"),
    ("QTODAY.DAT", b"", "", "2026-03-04 00:00:02"),
    ("OLD.DAT", b"", "", "2026-03-01 08:00:00"),
    ("SUB/A.BAK", b"a", "", "1989-11-09 18:00:00"),
    ("SUB/B.BAK", b"b", "r", "1988-03-04 05:06:08"),
    ("SUB/D.TXT", b"delta", "h", "2026-03-04 05:00:00"),
    ("SUB/DEEPER/Z.TXT", b"z", "", "2001-01-01 01:01:01"),
    ("OTHER/G.BAK", b"golf", "a", "1989-11-09 18:00:00"),
]
IMAGE_DIRS = ["SUB", "SUB/DEEPER", "OTHER", "EMPTY"]

# The fuzz targets' drive (tests/fuzz/tool_run.h), for the corpus replay.
FUZZ_TREE = [
    ("SUB/", None, None, None),
    ("SUB/DEEPER/", None, None, None),
    ("Long directory name/", None, None, None),
    ("README.TXT", b"hello\r\n", None, None),
    ("QTODAY.DAT", b"", None, None),
    ("report.txt", b"x" * 3000, "0x20", None),
    ("HIDDEN.SYS", b"", "0x6", None),
    ("RO.BAT", b"@echo off\r\n", "0x21", None),
    (".profile", b"", None, None),
    ("verylongfilename.txt", b"", None, None),
    ("CAF\u00c9.DAT", b"", None, None),
    ("SUB/A.BAK", b"a", None, None),
    ("SUB/b.bak", b"b", "0x1", None),
    ("SUB/DEEPER/Z.TXT", b"z", None, None),
    ("Long directory name/inner file.doc", b"", None, None),
]
FUZZ_TIME = "2026-01-02 03:04:05"


# ---------------------------------------------------------------- the table

class Case:
    """One row: a tool, its argv words, the fixture ("host", "fat" or
    "fuzz"), the directory it starts in (relative to the host tree) and
    extra environment."""

    def __init__(self, tool, words, fixture, cwd="", env=None, name=None):
        self.tool = tool
        self.words = list(words)
        self.fixture = fixture
        self.cwd = cwd
        self.env = dict(env or {})
        self.name = name or f"{fixture}: {tool} {show_words(self.words)}"


def show_words(words):
    out = []
    for w in words:
        w = w.replace("\t", "\\t")
        out.append(w if w and " " not in w else repr(w))
    s = " ".join(out)
    return s if len(s) <= 90 else s[:87] + "..."


LONG = "X" * 100
COMMON_WORDS = [
    [], ["/?"], ["--help"], ["--version"], ["--help", "/T"], ["--version", "x"], ["x", "--help"],
    ["--helpme"], ["--HELP"], ["-h"], ["/?/T"], ["/H"], ["/h/x"], ["/"], ["//"], ["/Q"], ["/X"],
    ["*.*", "/Q"], [LONG], ["/" + LONG], ["\t"], ["*.*\t/T"],
]

FLAG_PATTERNS = [
    "*.*", "*.TXT", "*.bak", "*", "?.TXT", "????????.???", "README.TXT", "readme.txt", "RO.BAT",
    "SUB", "SUB\\*.*", "SUB\\", "\\SUB\\*.BAK", "SUB\\DEEPER", "..\\*.*", ".", "..", "\\", "C:",
    "C:*.*", "C:\\*.*", "D:*.*", "Q:*.*", "A:", "NOPE\\X.TXT", "NOPE\\*.*", "VERYL*.*",
    "CAF\u00c9.DAT", "EMPTY\\*.*", "*.*" + "X" * 80, "SUB/*.*", "OTHER\\G.BAK", "ZED.DAT",
]
FLAG_SWITCHES = [
    [], ["/S"], ["/T"], ["/O"], ["/P"], ["/M"], ["/S/T"], ["/S/O"],
    ["/HY"], ["/HN"], ["/SY"], ["/SN"], ["/RY"], ["/RN"], ["/AY"], ["/AN"],
    ["/T/RY/HY"], ["/S/AN/RY"], ["/SH"], ["/SS"], ["/SR"], ["/SA"], ["/SN", "/S"], ["/SH/SS/SR/SA"],
    ["/SA/AN"], ["/SR/RN"], ["/SH/HN/S"], ["/RY/RN"], ["/AY", "/AN"],
    ["/SZ:)100"], ["/SZ:(100"], ["/SZ:100"], ["/SZ:"], ["/SZ:abc"], ["/SZ:)" + "9" * 30],
    ["/SZ:4294967296"], ["/SZ:(0"], ["/SZ:)2147483647"],
    ["/D:)01-01-88"], ["/D:(1/5/88"], ["/D:=3-4-26"], ["/D:=03/04/26"], ["/D:)25DEC87"],
    ["/D:7"], ["/D:(7"], ["/D:)0"], ["/D:=0"], ["/D:"], ["/D:13-45-87"], ["/D:1/5/88/T"],
    ["/D:)" + "1" * 40], ["/D:=-1"], ["/D:+5"],
    ["/F:B.TXT"], ["/F:"], ["/F:", "/T"], ["/L:README.TXT"], ["/L:"], ["/F:B.TXT/L:README.TXT"],
    ["/F:NOPE.TXT"], ["/L:A.TXT", "/S"], ["/F:" + LONG], ["/F:SUB\\A.BAK"], ["/F:b.txt"],
    ["/T/Q"], ["/T", "/Q"], ["/T/HX"], ["/HX"], ["/S/Z"], ["/SZ"], ["/S:"], ["/Y"], ["/T", "x"],
    ["/S/T/HY/AN/SR/SZ:)1/D:)1-1-80/F:A.TXT/L:ZED.DAT/O/M/P"],
]
FLAG_GLUED = ["*.*/S", "*.TXT/T/RY", "*.*/HY/T", "SUB\\*.*/S/T", "*.*/F:/T", "*.*/D:1/5/88",
              "*.*/Q", "*.*/SZ:)10/T", "README.TXT/RY", "/T*.*", "*.*/", "*.*//T"]

STAMP_SWITCHES = [
    [], ["/T"], ["/T/N:12-25-87/I:13:45"], ["/N:12-25-87/I:13:45"], ["/N:12/25/87"], ["/N:25DEC87"],
    ["/N:1-1-80/I:0:00"], ["/N:12-31-99/I:23:59"], ["/N:1-1-00"], ["/N:12-31-2107"], ["/N:1-1-2108"],
    ["/N:13-45-87"], ["/N:2-29-88"], ["/N:2-30-88"], ["/N:2-29-89"], ["/N:0"], ["/N:-1"], ["/N:+5"],
    ["/N:-99999"], ["/N:"], ["/N:" + "1" * 40], ["/I:"], ["/I:25:00"], ["/I:12:60"], ["/I:7:5"],
    ["/I:12"], ["/I:1:2:3"], ["/I:+5:30"], ["/I:" + "1" * 40],
    ["/T/A"], ["/A"], ["/T/D:)01-01-88"], ["/T/D:(1/5/88"], ["/T/D:=0"], ["/T/D:=3-4-26/N:-1"],
    ["/T/D:"], ["/T/F:B.TXT"], ["/T/F:"], ["/F:", "/T"], ["/T/L:README.TXT"], ["/T/F:B.TXT/L:README.TXT"],
    ["/T/F:" + LONG], ["/T/M"], ["/T/P"], ["/P"], ["/M"],
    ["/T/X"], ["/T", "/X"], ["/X"], ["/T/N:13-45-87"], ["/N:12/25/26/Q"], ["/N:12/25/26/T"],
    ["/T/N:1/2/90/I:0:01/A/D:)1-1-80/F:A.TXT/L:ZED.DAT/M/P"], ["/T", "x"],
]
STAMP_PATTERNS = ["*.*", "*.TXT", "README.TXT", "RO.BAT", "SUB", "SUB\\*.*", "NOPE\\X.TXT", "A:",
                  ".", "..", "Q:*.*", "C:\\SUB\\*.BAK", "D:*.*", "CAF\u00c9.DAT", "ZED.DAT", "EMPTY\\*.*",
                  "HIDDEN.SYS", "PERM.TXT"]
STAMP_GLUED = ["*.TXT/T", "*.*/T/N:1/5/88", "*.*/N:12-25-87/I:13:45", "*.*/F:/T", "README.TXT/N:0",
               "*.*/X"]

SPACE_WORDS = [
    ["/W10"], ["/W101"], ["/W101/S"], ["/W101/S/P"], ["/W101/P"], ["/w50"], ["/W0"], ["/W100"],
    ["/W32768"], ["/W" + "9" * 30], ["/W0000000000000000000000000000005"], ["/W"], ["/W-5"],
    ["/W5x"], ["/B99999"], ["/B1"], ["/B0"], ["/B99999/S/P"], ["/B" + "9" * 25], ["/B"], ["/b/w5"],
    ["/W5/B"], ["/N"], ["/M"], ["/M/W101/S"], ["/M/W101/S/P"], ["/m/b0"], ["/P"], ["/S"], ["/C"],
    ["/C/N"], ["/c/n/s/p"], ["C:"], ["c:"], ["  c:"], ["C:", "D:"], ["D:"], ["A:"], ["Q:"], ["x:", "/m"],
    ["c"], ["5:/c"], ["c:/c/n"], ["/W0/c/n", "C:"], ["/n", "x"], ["/x/w5"], ["/w5/q"],
    ["c:/c", "/z"], ["/x/h"], ["/c" * 40], ["/c" * 38 + "/W0"], ["/c" * 20, "/n" * 20],
    ["C:" + "X" * 78], ["C:" + "X" * 77, "/c/n"], ["/H"], ["/h"], ["/C/H"],
    ["/W60/B1000/S/P"], ["/W10", "/B3000", "/S", "/P"],
]

TODAY_WORDS = [
    ["/T"], ["LOG.DAT"], ["LOG.DAT", "/T"], ["LOG.DAT/T"], ["log.dat", "/N"], ["QTODAY.DAT", "/T"],
    ["QTODAY.DAT"], ["OLD.DAT"], ["OLD.DAT", "/T"], ["OLD.DAT", "/N"], ["OLD.DAT", "/N/T"],
    ["/R"], ["/R/T"], ["QTODAY.DAT", "/R"], ["OLD.DAT", "/R", "/T"], ["/N"], ["/N/T"],
    ["SUB\\DAILY.DAT"], ["\\SUB\\DAILY.DAT", "/T"], ["SUB\\DEEPER\\D.DAT", "/T"], ["NOPE\\X.DAT"],
    ["NOPE\\X.DAT", "/T"], ["Q:\\X.DAT"], ["D:X.DAT", "/T"], ["RO.BAT"], ["RO.BAT", "/T"],
    ["PERM.TXT"], ["ZED.DAT", "/T"], ["SUB"], ["SUB", "/T"], ["EMPTY\\"], ["/X"], ["LOG.DAT", "/X"],
    ["LOG.DAT", "/T/X"], ["/H"], ["/h"], ["LOG.DAT", "/H"], [LONG + ".DAT"], ["C:" + "X" * 78],
    ["LOG.DAT"] + ["x"] * 29 + ["/T"], ["LOG.DAT"] + ["x"] * 30 + ["/T"], ["A.TXT", "B.TXT", "/T"],
    ["CAF\u00c9.DAT", "/T"], ["report.txt", "/T"], ["*.DAT", "/T"], ["?", "/T"],
]


def builtin_rows():
    """(tool, words, cwd, env) of the built-in table."""
    rows = []
    for tool in TOOLS:
        for words in COMMON_WORDS:
            rows.append((tool, words, "", {}))
    for pattern in FLAG_PATTERNS:
        for switches in FLAG_SWITCHES:
            rows.append(("qflag", [pattern] + switches, "", {}))
    for glued in FLAG_GLUED:
        rows.append(("qflag", [glued], "", {}))
        rows.append(("qflag", [glued, "/S"], "", {}))
    for pattern in STAMP_PATTERNS:
        for switches in STAMP_SWITCHES:
            rows.append(("qstamp", [pattern] + switches, "", {}))
    for glued in STAMP_GLUED:
        rows.append(("qstamp", [glued], "", {}))
    for words in SPACE_WORDS:
        rows.append(("qspace", words, "", {}))
    for words in TODAY_WORDS:
        rows.append(("qtoday", words, "", {}))
    # From a subdirectory, and in Unix text.
    for tool, words in [("qflag", ["*.*"]), ("qflag", ["..\\*.*", "/S"]), ("qflag", ["*.*", "/S"]),
                        ("qflag", ["\\*.BAK", "/S/AN"]), ("qstamp", ["*.*", "/T"]),
                        ("qstamp", ["..\\*.TXT", "/N:1-1-90"]), ("qspace", []), ("qspace", ["/C"]),
                        ("qtoday", ["LOG.DAT"]), ("qtoday", ["..\\OLD.DAT", "/T"]),
                        ("qflag", ["DEEPER"]), ("qstamp", ["DEEPER"])]:
        rows.append((tool, words, "SUB", {}))
    for tool, words in [("qflag", ["*.*", "/S"]), ("qstamp", ["*.*", "/T"]), ("qspace", []),
                        ("qtoday", ["/T"]), ("qflag", ["CAF\u00c9.DAT"]), ("qflag", ["/?"])]:
        rows.append((tool, words, "", {"QTOOLS_TEXT": "unix"}))
    return rows


def extra_rows():
    """Rows of tools_table.py beside this script, where it exists."""
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "tools_table.py")
    if not os.path.exists(path):
        return []
    sys.path.insert(0, here)
    import tools_table  # noqa: E402  (another helper's table of command lines)
    rows = []
    entries = getattr(tools_table, "ROWS", None) or getattr(tools_table, "TABLE", None)
    if entries is None and callable(getattr(tools_table, "cases", None)):
        entries = tools_table.cases()
    for entry in entries or []:
        try:
            if isinstance(entry, dict):
                tool, words = entry["tool"], entry["words"]
                fixtures = entry.get("fixtures")
                cwd, env = entry.get("cwd", ""), entry.get("env", {})
            else:
                tool, words = entry[0], entry[1]
                fixtures = entry[2] if len(entry) > 2 else None
                cwd, env = "", {}
        except (KeyError, IndexError, TypeError):
            print(f"run_table: tools_table.py: a row not understood, left out: {entry!r}",
                  file=sys.stderr)
            continue
        if tool not in TOOLS:
            print(f"run_table: tools_table.py: no tool {tool!r}, row left out", file=sys.stderr)
            continue
        if isinstance(words, str):
            words = words.split()
        if isinstance(fixtures, str):
            fixtures = [fixtures]
        rows.append((tool, list(words), cwd, env, fixtures))
    return rows


def corpus_cases(dirs):
    cases = []
    for top in dirs:
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for n in sorted(filenames):
                path = os.path.join(dirpath, n)
                with open(path, "rb") as f:
                    tail = f.read()
                # As the fuzz targets take a tail: one DOS line, no NUL, no CR.
                if len(tail) > 127 or b"\0" in tail or b"\r" in tail:
                    continue
                rel = os.path.relpath(path, top)
                named = [t for t in TOOLS if t in rel or t in os.path.basename(os.path.abspath(top))]
                # The start-up joins its argv words with blanks into the tail
                # and takes UTF-8 for code page 437: the tail as one word of
                # UTF-8 is the tail itself.
                words = [tail.decode("cp437")] if tail else []
                for tool in named or TOOLS:
                    cases.append(Case(tool, words, "fuzz", cwd="SUB",
                                      name=f"corpus {rel}: {tool} {show_words(words)}"))
    return cases


def all_cases(corpus):
    cases = []
    for tool, words, cwd, env in builtin_rows():
        for fixture in ("host", "fat"):
            if fixture == "fat" and cwd:
                continue  # a FAT drive starts at its root
            cases.append(Case(tool, words, fixture, cwd, env))
    for tool, words, cwd, env, fixtures in extra_rows():
        for fixture in fixtures or ("host", "fat"):
            cases.append(Case(tool, words, fixture, cwd, env, name=f"table {fixture}: {tool} {show_words(words)}"))
    cases += corpus_cases(corpus)
    return cases


# ---------------------------------------------------------------- fixtures

def run_quiet(argv, env=None):
    p = subprocess.run(argv, env=dict(os.environ, **(env or {})), capture_output=True, timeout=300)
    if p.returncode != 0:
        raise SystemExit(f"run_table: {' '.join(argv)} failed: {p.stderr.decode(errors='replace')}")
    return p.stdout


def build_tree(root, tree, when_default=None):
    for rel, content, attr, when in tree:
        path = os.path.join(root, rel)
        if content is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        if attr is not None:
            os.setxattr(path, "user.DOSATTRIB", attr.encode())
    for rel in READ_ONLY_BY_MODE:
        if any(r == rel for r, *_ in tree):
            os.chmod(os.path.join(root, rel), 0o444)
    # Times last, deepest first, so a directory keeps its own.
    for rel, content, attr, when in sorted(tree, key=lambda e: -e[0].count("/")):
        t = stamp(when or when_default)
        os.utime(os.path.join(root, rel), (t, t))
    t = stamp(when_default or "1990-01-01 00:00:00")
    os.utime(root, (t, t))


def make_image(path):
    """The FAT image every "fat" row starts from, made once."""
    plain = {**MTOOLS_ENV, "TZ": "UTC"}
    frozen = {"FAKETIME": FROZEN, "LD_PRELOAD": libfaketime(), **plain}
    run_quiet(["mkfs.fat", "-C", "--invariant", "-i", "51A7C0DE", "-n", "QTOOLS", path, "1440"],
              frozen)
    src = tempfile.mkdtemp(prefix="qtools-compare-src-")
    try:
        for d in IMAGE_DIRS:
            run_quiet(["mmd", "-i", path, "::" + d], frozen)
        for rel, content, attrs, when in IMAGE_TREE:
            host = os.path.join(src, rel.replace("/", "_"))
            with open(host, "wb") as f:
                f.write(content)
            t = stamp(when)
            os.utime(host, (t, t))
            # Not under faketime, which would hide the source's time from -m.
            run_quiet(["mcopy", "-m", "-i", path, host, "::" + rel], plain)
            flags = [("+" if c in attrs else "-") + c for c in "rhsa"]
            run_quiet(["mattrib", "-i", path, *flags, "::" + rel], plain)
    finally:
        shutil.rmtree(src)


def libfaketime():
    for d in ("/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/faketime", "/usr/lib64/faketime",
              "/usr/local/lib/faketime"):
        p = os.path.join(d, "libfaketime.so.1")
        if os.path.exists(p):
            return p
    raise SystemExit("run_table: libfaketime.so.1 not found (apt-get install faketime)")


class Fixture:
    """A fresh drive for one run, under work (a directory of its own)."""

    def __init__(self, case, work, image):
        self.case = case
        self.work = work
        self.root = os.path.join(work, "c")
        os.makedirs(self.root)
        self.image = None
        self.mounted = False
        if case.fixture == "fat":
            # The FAT image is drive C:; a host directory beside it holds
            # nothing and is where the program starts.
            self.image = os.path.join(work, "fat.img")
            shutil.copyfile(image, self.image)
            self.drives = f"C={self.image}"
            self.cwd = self.root
            return
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK},mode=755", "tmpfs", self.root],
                       check=True, capture_output=True)
        self.mounted = True
        if case.fixture == "fuzz":
            build_tree(self.root, FUZZ_TREE, FUZZ_TIME)
            self.drives = f"C={self.root};D={self.root}/SUB/DEEPER"
        else:
            build_tree(self.root, TREE)
            self.drives = f"C={self.root};D={self.root}/SUB/DEEPER"
        self.cwd = os.path.join(self.root, case.cwd)

    def snapshot(self, window):
        """What the drive holds afterwards."""
        if self.image is not None:
            with open(self.image, "rb") as f:
                return {"<image>": f.read()}
        out = {}
        for dirpath, dirnames, filenames in os.walk(self.root):
            dirnames.sort()
            for n in sorted(dirnames + filenames):
                p = os.path.join(dirpath, n)
                rel = os.path.relpath(p, self.root)
                st = os.lstat(p)
                try:
                    attr = os.getxattr(p, "user.DOSATTRIB", follow_symlinks=False)
                except OSError:
                    attr = None
                mtime = int(st.st_mtime)
                # A time the kernel gave during the run is the real clock's.
                when = "new" if window[0] - 2 <= st.st_mtime <= window[1] + 2 else \
                    time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(mtime))
                if os.path.isdir(p):
                    digest, kind = "", "dir"
                else:
                    with open(p, "rb") as f:
                        digest, kind = hashlib.sha256(f.read()).hexdigest()[:16], "file"
                out[rel] = (kind, st.st_size if kind == "file" else 0, when,
                            oct(st.st_mode & 0o7777), attr, digest)
        return out

    def close(self):
        if self.mounted:
            if subprocess.run(["umount", self.root], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", self.root], capture_output=True)
        for dirpath, dirnames, filenames in os.walk(self.work):
            for n in dirnames + filenames:
                p = os.path.join(dirpath, n)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(self.work, ignore_errors=True)


# ---------------------------------------------------------------- runs

class Outcome:
    def __init__(self, code, out, err, files):
        self.code, self.out, self.err, self.files = code, out, err, files


def run_case(case, build, image, scratch):
    work = tempfile.mkdtemp(prefix="run-", dir=scratch)
    fx = Fixture(case, work, image)
    try:
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": work,
            "TZ": "UTC",
            "LANG": "C.UTF-8",
            "QTOOLS_SPEAKER": "off",
            "QTOOLS_DRIVES": fx.drives,
            "FAKETIME": FAKETIME,
            "LD_PRELOAD": libfaketime(),
            "FAKETIME_DONT_RESET": "1",
        }
        env.update(case.env)
        argv = [os.path.join(build, case.tool), *case.words]
        start = time.time()
        try:
            p = subprocess.run(argv, cwd=fx.cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               start_new_session=True, timeout=600)
            code, out, err = p.returncode, p.stdout, p.stderr
        except subprocess.TimeoutExpired as e:
            code, out, err = "timeout", e.stdout or b"", e.stderr or b""
        end = time.time()
        return Outcome(code, out, err, fx.snapshot((start, end)))
    finally:
        fx.close()


def first_difference(a, b):
    """Where two byte strings part: the line, as text, on both sides."""
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return f"line {i + 1}: {x[:60]!r} / {y[:60]!r}"
    return f"{len(la)} / {len(lb)} lines"


def differences(a, b):
    diffs = []
    if a.code != b.code:
        diffs.append(("exit code", f"{a.code} / {b.code}"))
    if a.out != b.out:
        diffs.append(("stdout", first_difference(a.out, b.out)))
    if a.err != b.err:
        diffs.append(("stderr", first_difference(a.err, b.err)))
    if a.files != b.files:
        if "<image>" in a.files:
            x, y = a.files["<image>"], b.files["<image>"]
            at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
            changed = sum(1 for i in range(min(len(x), len(y))) if x[i] != y[i])
            diffs.append(("image", f"{changed} bytes differ, the first at offset {at:#x}"))
        else:
            names = sorted(set(a.files) | set(b.files))
            for n in names:
                if a.files.get(n) != b.files.get(n):
                    diffs.append(("file " + n, f"{a.files.get(n)} / {b.files.get(n)}"))
    return diffs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("before", help="build directory before the change")
    ap.add_argument("after", help="build directory after the change")
    ap.add_argument("--corpus", action="append", default=[],
                    help="a fuzz corpus directory to replay (repeatable)")
    ap.add_argument("--no-table", action="store_true", help="only the corpus rows")
    ap.add_argument("--only", help="only rows whose name matches this regular expression")
    ap.add_argument("-j", "--jobs", type=int, default=8)
    ap.add_argument("--list", action="store_true", help="print the rows and stop")
    ap.add_argument("--show", action="store_true",
                    help="also print what each row printed and left (BEFORE's run)")
    args = ap.parse_args()

    cases = corpus_cases(args.corpus) if args.no_table else all_cases(args.corpus)
    if args.only:
        cases = [c for c in cases if re.search(args.only, c.name)]
    if args.list:
        for c in cases:
            print(c.name)
        print(f"{len(cases)} rows")
        return 0
    for build in (args.before, args.after):
        for tool in TOOLS:
            if not os.access(os.path.join(build, tool), os.X_OK):
                print(f"run_table: {build}/{tool} is not built", file=sys.stderr)
                return 2
    for peer in ("mkfs.fat", "mcopy", "mmd", "mattrib", "mount"):
        if shutil.which(peer) is None and not os.path.exists("/usr/sbin/" + peer):
            print(f"run_table: {peer} is missing", file=sys.stderr)
            return 2
    libfaketime()

    # Mounts in a namespace of our own: they go with the script, however it ends.
    if os.environ.get(NS_FLAG) != "1":
        ns = ["unshare", "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            ns = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]
        os.environ[NS_FLAG] = "1"
        os.execvp(ns[0], ns + [sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

    scratch = tempfile.mkdtemp(prefix="qtools-compare-")
    try:
        image = os.path.join(scratch, "template.img")
        make_image(image)
        before, after = os.path.abspath(args.before), os.path.abspath(args.after)

        def both(case):
            return run_case(case, before, image, scratch), run_case(case, after, image, scratch)

        t0 = time.time()
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(both, cases))
        if args.show:
            for case, (a, b) in zip(cases, results):
                print(f"== {case.name}: exit {a.code}")
                sys.stdout.write(a.out.decode("cp437"))
                if a.err:
                    sys.stdout.write("stderr: " + a.err.decode("utf-8", "replace"))
                if "<image>" not in a.files:
                    for n, v in a.files.items():
                        print("  ", n, v)
        rows = []
        for case, (a, b) in zip(cases, results):
            for what, detail in differences(a, b):
                rows.append((case.name, what, detail))
        by_tool = {}
        for c in cases:
            by_tool[c.tool] = by_tool.get(c.tool, 0) + 1
        print(f"{len(cases)} rows ({', '.join(f'{t} {n}' for t, n in sorted(by_tool.items()))}), "
              f"each run through {args.before} and {args.after}, in {time.time() - t0:.0f} s")
        if not rows:
            print("no differences: stdout, stderr, exit codes and files agree on every row")
            return 0
        width = min(70, max(len(r[0]) for r in rows))
        print(f"{'row':<{width}}  {'differs in':<14}  before / after")
        print("-" * (width + 40))
        for name, what, detail in rows:
            print(f"{name[:width]:<{width}}  {what:<14}  {detail}")
        print(f"{len(set(r[0] for r in rows))} of {len(cases)} rows differ")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
