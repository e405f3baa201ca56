"""qspace end to end: the report, switches and warnings of the real binary on
drives mapped to real directories, with figures worked out from statvfs
independently of the program."""
import os
import struct
import subprocess
import tempfile
import unittest

from harness import Drive, Result, mount_tmpfs, program, run, unmount

PAGE = 4096

TITLE = (b"QSPACE   Version 1.6    Disk space check for DOS batch files\r\n"
         b"--------------------------------------------------------\r\n"
         b"For HELP, enter QSPACE /H\r\n\r\n")
STARS = b"*" * 35 + b"\r\n"
KEY_LINE = b">>>>>   Press any key to continue   <<<<<\r\n"
SHADE, BLOCK = b"\xb0", b"\xdb"


class Figures:
    """The disk-free answer of the machine for a directory, and the tool's
    figures from it: 512-byte sectors, the smallest power-of-two cluster
    (up to 32768 sectors) that keeps the cluster count within 16 bits, then
    larger sectors (up to 32768 bytes). The tool asks 7303h, whose 32-bit
    counts are not capped past 64 TiB."""

    def __init__(self, path):
        v = os.statvfs(path)
        total = v.f_blocks * v.f_frsize
        avail = v.f_bavail * v.f_frsize
        sector, sectors = 512, 1
        while total // (sector * sectors) > 0xFFFF and sector < 32768:
            if sectors < 32768:
                sectors *= 2
            else:
                sector *= 2
        cluster = sector * sectors
        total_clusters = total // cluster
        avail_clusters = min(avail // cluster, total_clusters)
        self.cluster = cluster
        self.free = avail_clusters * cluster
        self.total = total_clusters * cluster
        self.used = (total_clusters - avail_clusters) * cluster
        self.pct = used_pct(self.total, self.used)
        self.free_k = self.free // 1000

    def key(self):
        return (self.free, self.total)


def used_pct(total, used):
    hundredth = total // 100
    return min(used // hundredth, 100) if hundredth else 0


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def meg(n):
    return f32(f32(n) / f32(1000000.0))


def figure_lines(fig, drive="C:"):
    out = b"Space for drive %s --\r\n" % drive.encode()
    for name, n in (("Free ", fig.free), ("Used ", fig.used), ("Total", fig.total)):
        out += ("    %s space on drive is %9d   (%-3.1f Meg)\r\n" % (name, n, meg(n))).encode()
    return out + b"\r\n"


def fill_count(pct):
    """Full blocks written: none at 0 %, at most 50 below 100 %."""
    if pct < 1:
        return 0
    n = 49 * pct // 100 + 2
    return min(n, 50) if pct < 100 else n


def scale_bytes(pct):
    """The scale as bytes on a redirected output: the cursor moves go to the
    screen, the characters to standard output in the order printed."""
    label = ("Percent of space used on disk - %3.0f%%" % pct).encode()
    return (b"0%" + SHADE * 51 + BLOCK * fill_count(pct) + b" 100%\r\n" + label + b"\r\n")


def report(fig, drive="C:", reminder=True, scale=True):
    out = TITLE if reminder else b""
    out += figure_lines(fig, drive)
    if scale:
        out += scale_bytes(fig.pct) + b"\r\n"
    return out


def warning(drive="C:", pause=True):
    out = STARS + b"***** Disk %s is low on space *****\r\n" % drive.encode() + STARS + b"\r\n"
    if pause:
        out += KEY_LINE + b"\r\n"
    return out


class Tmpfs:
    """A tmpfs of a chosen number of pages, filled to a chosen number of used
    pages; statvfs then gives exactly those counts, and nothing but the test
    writes there, so the figures hold still for the whole run."""

    def __init__(self, test, pages):
        self.root = tempfile.mkdtemp(prefix="qspace-tmpfs-")
        test.addCleanup(os.rmdir, self.root)
        mount_tmpfs(self.root, pages * PAGE)
        test.addCleanup(unmount, self.root)
        self.pages = pages

    def fill(self, used_pages):
        with open(os.path.join(self.root, "fill"), "wb") as f:
            f.truncate(0)
            f.write(b"\x00" * (used_pages * PAGE))
        return Figures(self.root)

    def pages_for_pct(self, pct):
        """The fewest used pages that make the tool's percentage pct."""
        for used in range(self.pages + 1):
            if used_pct(self.pages * PAGE, used * PAGE) == pct:
                return used
        raise ValueError(pct)

    def fill_pct(self, test, pct):
        fig = self.fill(self.pages_for_pct(pct))
        test.assertEqual(fig.pct, pct, "fixture did not reach the percentage")
        return fig


def qspace(root, *words, **kw):
    return run("qspace", *words, drives={"C": root}, cwd=root, **kw)


def no_terminal(root, *words):
    """Runs qspace as cron would: a session of its own with no controlling
    terminal, nothing on standard input, output to a pipe. The timeout only
    guards against a hang."""
    env = dict(os.environ, QTOOLS_DRIVES=f"C={root}", QTOOLS_SPEAKER="off")
    p = subprocess.run([program("qspace"), *words], cwd=root, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, start_new_session=True, timeout=120)
    return Result(p.returncode, p.stdout, p.stderr)


class HostDirectory(unittest.TestCase):
    """A host directory as drive C:, on a disk of its own: a tmpfs of 8 MiB
    (16384 clusters of 512 bytes) filled to 37 %. The host's own disk would
    not do: other programs change its free space during the run, and no
    check before and after shows it held still in between."""

    def setUp(self):
        self.fs = Tmpfs(self, 2048)
        self.drive = Drive(root=self.fs.root)
        self.fig = self.fs.fill_pct(self, 37)

    def test_report_with_title_lines_and_scale(self):
        r = qspace(self.drive.root)
        self.assertEqual((r.code, r.out), (0, report(self.fig)))

    def test_drive_argument_and_later_words(self):
        cases = [
            # words, drive named in the report
            (["c:"], "C:"),
            (["  c:"], "C:"),
            (["C:", "D:"], "C:"),
            (["c:/c/n"], "C:"),
        ]
        for words, name in cases:
            with self.subTest(words=words):
                r = qspace(self.drive.root, *words, "/c", "/n")
                self.assertEqual((r.code, r.out), (0, figure_lines(self.fig, name)))

    def test_a_drive_word_after_the_switches_is_ignored(self):
        with Drive() as other:
            r = run("qspace", "/W0/c/n", "C:", drives={"C": self.drive.root, "D": other.root},
                    cwd=other.root)
            self.assertEqual(r.code, 0)
            self.assertTrue(r.out.startswith(b"Space for drive D: --\r\n"), r.out)

    def test_warning_with_no_terminal_never_waits(self):
        # As from cron: no controlling terminal, nothing on standard input.
        # /W101 finds any drive low. The pause answers at once.
        r = no_terminal(self.drive.root, "/w101", "/s")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.out.startswith(TITLE), r.out)
        self.assertTrue(r.out.endswith(warning()), r.out)

    def test_quiet_without_a_warning_prints_nothing(self):
        for words in (["/m"], ["/M", "/W0"], ["/m/b0"]):
            with self.subTest(words=words):
                r = qspace(self.drive.root, *words)
                self.assertEqual((r.code, r.out), (0, b""))


class CommandLineErrors(unittest.TestCase):
    """Every refusal prints its one line and exits with 0, before a disk is
    looked at; a drive DOS will not measure exits with 2."""

    def test_messages(self):
        bad = b"(%s) is not a valid switch parameter.\r\n"
        cases = [
            (["/x/w5"], bad % b"x/w5"),
            (["/X/W5"], bad % b"X/W5"),
            (["/w5/q"], bad % b"q"),
            (["/w5x"], bad % b"x"),
            (["/"], bad % b""),
            (["c:/c", "/z"], bad % b"z"),
            (["/x/h"], bad % b"x/h"),
            (["/n", "x"], b""),  # a later word that is no switch is ignored: the report follows
            (["/W"], b"Improper /W value specified\r\n"),
            (["/W-5"], b"Improper /W value specified\r\n"),
            (["/b/w5"], b"Improper /B value specified\r\n"),
            (["/W5/B"], b"Improper /B value specified\r\n"),
            (["/c" * 40], b"Too many switches (%s)\r\n" % (b"/c" * 40)),
            (["/c" * 20, "/n" * 20], b"Too many switches (%s)\r\n" % (b"/n" * 20)),
            (["C:" + "X" * 78], b"Drive name too long (C:%s)\r\n" % (b"X" * 78)),
            (["c"], b"(C) is not a valid drive.\r\n"),
            (["5:/c"], b"(5:) is not a valid drive.\r\n"),
        ]
        with Drive() as d:
            for words, out in cases:
                with self.subTest(words=words):
                    r = qspace(d.root, *words)
                    self.assertEqual(r.code, 0)
                    if out:
                        self.assertEqual(r.out, out)
                    else:
                        self.assertTrue(r.out.startswith(TITLE), r.out)
            # A drive DOS will not measure is never reported "not low" (0).
            for words in (["X:"], ["x:", "/m"], ["x:", "/w100"]):
                with self.subTest(words=words):
                    r = qspace(d.root, *words)
                    self.assertEqual((r.code, r.out), (2, b"(X:) is not a valid drive.\r\n"))

    def test_longest_texts_that_fit(self):
        with Drive() as d:
            r = qspace(d.root, "/c" * 38 + "/W0")  # 79 characters
            self.assertEqual(r.code, 0)
            self.assertTrue(r.out.startswith(b"Space for drive C: --\r\n"), r.out)
            r = qspace(d.root, "C:" + "X" * 77, "/c/n")
            self.assertTrue(r.out.startswith(b"Space for drive C:%s --\r\n" % (b"X" * 77)), r.out)

    def test_no_terminal_help_ends_at_once(self):
        # With no terminal the pager's wait answers Escape, as a cron job needs.
        with Drive() as d:
            r = no_terminal(d.root, "/h/x")
            self.assertEqual(r.code, 0)
            self.assertIn(b"QSPACE   Version 1.6   01/17/87   Disk space check for DOS batch files",
                          r.out)


class Thresholds(unittest.TestCase):
    """Exact edges on a tmpfs of 1024 pages (4 MiB, so 8192 clusters of 512
    bytes), filled to the page."""

    def setUp(self):
        self.fs = Tmpfs(self, 1024)

    def check(self, fig, words, low):
        r = qspace(self.fs.root, *words, "/c", "/n", "/s", "/p")
        expected = figure_lines(fig) + (warning(pause=False) if low else b"")
        self.assertEqual((r.code, r.out), (int(low), expected))

    def test_percentage(self):
        cases = [
            # used %, switch, low
            (90, "/W10", False),
            (91, "/W10", True),
            (50, "/w50", False),  # 50 % free is not less than 50 %
            (50, "/w51", True),
            (0, "/W0", False),
            (100, "/W0", False),
            (0, "/W100", False),
            (1, "/W100", True),
            (0, "/W32768", True),  # beyond 16 bits the value still means what it says
            (0, "/W" + "9" * 30, True),
            (0, "/W0000000000000000000000000000005", False),
        ]
        for pct, switch, low in cases:
            with self.subTest(pct=pct, switch=switch):
                self.check(self.fs.fill_pct(self, pct), [switch], low)

    def test_thousands_of_bytes(self):
        below = 1000000 // PAGE  # 244 free pages: 999,424 bytes, 999 thousands
        cases = [
            # free pages, switch, low
            (below, "/B1000", True),
            (below, "/b999", False),
            (below + 1, "/B1000", False),  # 1,003,520 bytes
            (below + 1, "/B1004", True),
            (0, "/B0", False),
            (0, "/B1", True),
            (1024, "/B4195", True),
            (1024, "/B4194", False),
            (1024, "/B" + "9" * 25, True),
        ]
        for free_pages, switch, low in cases:
            with self.subTest(free_pages=free_pages, switch=switch):
                fig = self.fs.fill(self.fs.pages - free_pages)
                self.assertEqual(fig.free, free_pages * PAGE)
                self.check(fig, [switch], low)

    def test_either_test_alone_warns(self):
        fig = self.fs.fill_pct(self, 50)
        self.check(fig, ["/W10", "/B3000"], True)   # 2 MB free is below 3000 K
        self.check(fig, ["/W60/B1000"], True)       # 50 % free is below 60 %
        self.check(fig, ["/W10/B1000"], False)

    def test_quiet_speaks_only_when_low(self):
        fig = self.fs.fill_pct(self, 50)
        r = qspace(self.fs.root, "/m/w5")
        self.assertEqual((r.code, r.out), (0, b""))
        fig = self.fs.fill_pct(self, 96)
        r = qspace(self.fs.root, "/m/w5", "/s")
        self.assertEqual((r.code, r.out), (1, report(fig) + warning()))

    def test_warning_without_pause_or_sound(self):
        fig = self.fs.fill_pct(self, 95)
        r = qspace(self.fs.root, "/w10/s/p")
        self.assertEqual((r.code, r.out), (1, report(fig) + warning(pause=False)))

    def test_scale_at_each_percentage(self):
        for pct in (0, 1, 2, 5, 10, 50, 90, 94, 95, 96, 98, 99, 100):
            with self.subTest(pct=pct):
                fig = self.fs.fill_pct(self, pct)
                r = qspace(self.fs.root, "/c")
                self.assertEqual((r.code, r.out), (0, report(fig, reminder=False)))


class TinyDisk(unittest.TestCase):
    def test_percentage_stops_at_100(self):
        # One page, full: 4096 used bytes over hundredths of 40 bytes would
        # make 102 %, which no disk is; /W0 must still never warn.
        fs = Tmpfs(self, 1)
        fig = fs.fill(1)
        self.assertEqual((fig.used, fig.total, fig.pct), (4096, 4096, 100))
        r = qspace(fs.root, "/c/w0")
        self.assertEqual((r.code, r.out), (0, report(fig, reminder=False)))
        self.assertIn(BLOCK * 51 + b" 100%", r.out)


class LargeDisk(unittest.TestCase):
    def test_figures_beyond_32_bits(self):
        fs = Tmpfs(self, 600 * 2**30 // PAGE)  # 600 GiB: clusters of 16384 sectors
        fig = Figures(fs.root)
        self.assertGreater(fig.total, 2**32)
        r = qspace(fs.root, "/c/n/b600000000")
        self.assertEqual((r.code, r.out), (0, figure_lines(fig)))
        r = qspace(fs.root, "/c/n/s/p/b700000000")
        self.assertEqual((r.code, r.out), (1, figure_lines(fig) + warning(pause=False)))

    def test_figures_past_what_16_bit_counts_hold(self):
        # 100 TiB in clusters of 1 GiB: 36h's 16-bit counts stop at 65535 of
        # them; the tool's figures come whole from 7303h.
        fs = Tmpfs(self, 100 * 2**40 // PAGE)
        fig = Figures(fs.root)
        self.assertEqual((fig.total, fig.free, fig.cluster), (100 * 2**40, 100 * 2**40, 2**30))
        r = qspace(fs.root, "/c/n/b109951162777")
        self.assertEqual((r.code, r.out), (0, figure_lines(fig)))
        r = qspace(fs.root, "/c/n/s/p/b109951162778")
        self.assertEqual((r.code, r.out), (1, figure_lines(fig) + warning(pause=False)))


if __name__ == "__main__":
    unittest.main()
