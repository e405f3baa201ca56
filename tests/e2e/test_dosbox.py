"""The four tools as DOS programs in DOSBox against the Linux build: one table
of command lines, each run as a .COM in DOSBox and through the Linux build
on identical trees, comparing the bytes printed, the exit codes and the
trees left behind. Where DOSBox 0.74 is known to act otherwise than DOS (see
dosbox_trees), a row says why and checks what DOSBox does do.
"""
import concurrent.futures
import os
import re
import shutil
import tempfile
import unittest
from dataclasses import dataclass, field
from typing import Callable, Optional

import dosbox
from dosbox import Step
from dosbox_trees import (LINUX_DISK, ARCHIVE_XATTR, attempt, attributes, figures_replaced, linux_drive,
                          make_tree, same_percent, snapshot, without_new_times, workers)
from harness import run


@dataclass
class Row:
    name: str
    steps: list
    tree: str = "plain"
    # The figures DOSBox's disk free answers for C:.
    size: tuple = (512, 8, 4000, 1000)
    faketime: Optional[str] = None
    # The size of the Linux side's disk (see dosbox_trees.LINUX_DISK), where
    # a warning depends on it.
    linux_disk: int = LINUX_DISK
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
        with linux_drive(linux_root, any(step.tool == "qspace" for step in row.steps),
                         row.linux_disk):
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
        size=(4096, 64, 65535, 30000), linux_disk=16 << 30,  # no warning on either side
        differs="36h answers the mount's -size figures",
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


if __name__ == "__main__":
    unittest.main()
