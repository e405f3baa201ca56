"""qspace on a real terminal (tmux, 80x25) and through the speaker: the usage
scale as the screen shows it, the pause after a warning, and the alarm tune
recorded as WAV."""
import array
import itertools
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
import uuid
import wave

import test_qspace as expect
from harness import program, run

SHADE, BLOCK = "\u2591", "\u2588"
LABEL_COLUMN = 12  # a 36-character label centred on the 60-column area


class Terminal:
    """A tmux server of our own (private socket) with one 80x25 pane running
    one shell command; the pane is read with capture-pane."""

    _count = itertools.count()

    def __init__(self, test, command):
        if shutil.which("tmux") is None:
            raise unittest.SkipTest("tmux is not installed")
        self.socket = f"qspace-{os.getpid()}-{next(self._count)}-{uuid.uuid4().hex[:8]}"
        conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        conf.write("set -g status off\n")
        conf.close()
        test.addCleanup(os.unlink, conf.name)
        self._tmux("-f", conf.name, "new-session", "-d", "-x", "80", "-y", "25",
                   "sh -c " + shlex.quote(command + "; echo EXIT=$?; sleep 600"))
        test.addCleanup(self._tmux, "kill-server")

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True,
                              check=True).stdout

    def rows(self):
        text = self._tmux("capture-pane", "-p").decode()
        rows = text.split("\n")[:25]
        return rows + [""] * (25 - len(rows))

    def wait_until(self, done, what, timeout=120):
        """Waits until done(rows) holds; the timeout only ends a hang."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            rows = self.rows()
            if done(rows):
                return rows
            time.sleep(0.05)
        raise AssertionError(f"{what} never appeared:\n" + "\n".join(self.rows()))

    def wait_for(self, text):
        return self.wait_until(lambda rows: any(text in r for r in rows), repr(text))

    def send(self, *keys):
        self._tmux("send-keys", *keys)


def qspace_command(root, *words, before=""):
    env = f"QTOOLS_SPEAKER=off QTOOLS_DRIVES=C={shlex.quote(root)}"
    words = " ".join(shlex.quote(w) for w in words)
    return f"{before}env {env} {shlex.quote(program('qspace'))} {words}"


class Scale(unittest.TestCase):
    def setUp(self):
        self.fs = expect.Tmpfs(self, 1024)

    def check_scale(self, rows, bar_row, pct, filled):
        bar, label = rows[bar_row], rows[bar_row + 1]
        self.assertEqual(bar[:3], "0% ")
        self.assertEqual(bar[3:52], BLOCK * filled + SHADE * (49 - filled))
        self.assertEqual(bar[52:], " 100%")
        text = "Percent of space used on disk - %3.0f%%" % pct
        self.assertEqual(label, " " * LABEL_COLUMN + text)

    def test_cells_at_each_percentage(self):
        # Visible full blocks from column 3; the " 100%" mark covers the rest.
        for pct, filled in ((0, 0), (1, 2), (50, 26), (94, 48), (96, 49), (100, 49)):
            with self.subTest(pct=pct):
                self.fs.fill_pct(self, pct)
                term = Terminal(self, qspace_command(self.fs.root, "/c"))
                rows = term.wait_for("EXIT=0")
                self.assertTrue(rows[0].startswith("Space for drive C: --"), rows)
                self.assertEqual(rows[4], "")
                self.check_scale(rows, 5, pct, filled)
                self.assertEqual(rows[7], "")
                self.assertEqual(rows[8], "EXIT=0")

    def test_scale_started_on_the_bottom_row(self):
        # A screen already full: the report scrolls, the scale starts on row
        # 24, its line end scrolls it to row 23, and the label still lands
        # right below it.
        self.fs.fill_pct(self, 94)
        fill_screen = "i=0; while [ $i -lt 30 ]; do echo; i=$((i+1)); done; "
        term = Terminal(self, qspace_command(self.fs.root, "/c", before=fill_screen))
        rows = term.wait_for("EXIT=0")
        # Below the scale: its label, the tool's blank line, then the shell.
        self.assertEqual(rows[23], "EXIT=0")
        self.assertEqual(rows[22], "")
        self.check_scale(rows, 20, 94, 48)
        self.assertTrue(rows[15].startswith("Space for drive C: --"), rows)


class Pause(unittest.TestCase):
    """/W101 finds any drive low."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qspace-pause-")
        self.addCleanup(os.rmdir, self.root)

    def test_warning_waits_for_any_key(self):
        term = Terminal(self, qspace_command(self.root, "/c/n/s/w101"))
        rows = term.wait_for(">>>>>   Press any key to continue   <<<<<")
        self.assertFalse(any(r.startswith("EXIT=") for r in rows))
        term.send("NPage")  # an extended key continues as well as any other
        rows = term.wait_for("EXIT=")
        at = rows.index(">>>>>   Press any key to continue   <<<<<")
        self.assertEqual(rows[at + 1:at + 3], ["", "EXIT=1"])
        self.assertEqual(rows[at - 4:at], ["*" * 35, "***** Disk C: is low on space *****",
                                           "*" * 35, ""])

    def test_no_pause_ends_without_a_key(self):
        term = Terminal(self, qspace_command(self.root, "/c/n/s/w101/p"))
        rows = term.wait_for("EXIT=")
        at = rows.index("***** Disk C: is low on space *****")
        self.assertEqual(rows[at + 1:at + 4], ["*" * 35, "", "EXIT=1"])


RULE = "-" * 68
PAGE_1 = [
    " ",
    "QSPACE keeps you ALERT to disk space conditions.",
    RULE,
    " ",
    "Command: QSPACE [drive:] /switches shown below",
    " ",
    "  drive: =  Optional drive letter to check.  Otherwise the current drive",
    " ",
    "Command parameter options --",
    "----------------------------",
    " ",
    "  /Wppp   =  Warn me if less than ppp percent of disk space is left.",
    "  /Bbbbb  =  Warn me if less than bbbb K characters of disk space is left.",
    "  /N      =  I don't want space scale shown on the screen.",
    "  /M      =  Don't print any messages unless warning given.",
    "  /P      =  Don't pause after a warning message issued.",
    "  /S      =  Don't sound warning beep.",
    "  /C      =  Don't show help reminder message.",
    "  /H      =  Show help screens.",
]


class Help(unittest.TestCase):
    def test_four_pages_round_and_escape(self):
        with tempfile.TemporaryDirectory() as root:
            term = Terminal(self, qspace_command(root, "/c/h", "/x"))
            rows = term.wait_until(lambda rows: rows[20] == PAGE_1[-1], "page 1")
            title = "QSPACE   Version 1.6   01/17/87   Disk space check for DOS batch files"
            footer = "Press:  <PgDn> for more.   <PgUp> for previous.    <ESC> to quit."
            self.assertEqual(rows[:2], [title, RULE])
            self.assertEqual([r.rstrip() for r in rows[2:21]], [r.rstrip() for r in PAGE_1])
            self.assertEqual(rows[21:24], ["", "", ""])
            self.assertEqual(rows[24], footer)
            # PgDn through pages 2, 3 and 4, then round to page 1: each page's
            # first line on row 2, its last on the row given, blank rows below.
            pages = [
                ("Examples:", "Examples:", 19, RULE),
                ("Uses:", "Uses:", 19, RULE),
                ("About QSPACE:", "About QSPACE:", 11, RULE),
                ("ALERT", "", 20, PAGE_1[-1]),
            ]
            for marker, first, last_row, last in pages:
                term.send("NPage")
                rows = term.wait_until(lambda rows: rows[last_row] == last and marker in "".join(rows[2:4]),
                                       "page " + marker)
                self.assertEqual(rows[:3], [title, RULE, first])
                self.assertEqual(rows[last_row], last)
                self.assertEqual(rows[last_row + 1:], [""] * (23 - last_row) + [footer])
                if marker == "Uses:":
                    # Its tenth line ends in a line end of its own.
                    at = rows.index("   system is started.")
                    self.assertEqual(rows[at + 1:at + 3], ["", RULE])
            term.send("Escape")
            rows = term.wait_for("EXIT=")
            self.assertIn("EXIT=0", rows)


TICK = 65536 / 1193180  # seconds


def notes(path):
    """The tones of a recording as (frequency in Hz, length in ticks), found
    by the sign changes of the square wave."""
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth()) == (1, 2)
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    crossings = []
    sign = 0
    for i, s in enumerate(samples):
        if s == 0:
            continue
        if (s > 0) != (sign > 0) and sign != 0:
            crossings.append(i)
        sign = s
    # Half periods: about 11.6 samples at 1900 Hz, 20 at 1100 Hz at 44.1 kHz;
    # the cut half period where one note meets the next fits neither.
    runs = []
    for a, b in zip(crossings, crossings[1:]):
        hz = rate / (2 * (b - a))
        if runs and abs(runs[-1][0] - hz) < 0.1 * hz and a == runs[-1][2]:
            runs[-1][2] = b
            runs[-1][3] += 1
        else:
            runs.append([hz, a, b, 1])
    result = []
    for hz, a, b, halves in runs:
        if halves >= 10:
            result.append((rate * halves / (2 * (b - a)), (b - a) / rate / TICK))
    return result


class Alarm(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qspace-alarm-")
        self.addCleanup(os.rmdir, self.root)
        self.wav = os.path.join(tempfile.mkdtemp(prefix="qspace-wav-"), "alarm.wav")
        self.addCleanup(shutil.rmtree, os.path.dirname(self.wav))

    def qspace(self, *words):
        return run("qspace", *words, drives={"C": self.root}, cwd=self.root,
                   env={"QTOOLS_SPEAKER": "wav:" + self.wav}, realtime_priority=True)

    def test_low_drive_sounds_tune_5(self):
        r = self.qspace("/c/n/p/w101")
        self.assertEqual(r.code, 1)
        found = notes(self.wav)
        self.assertEqual(len(found), 5, found)
        for (hz, ticks), want in zip(found, (1900, 1100, 1900, 1100, 1900)):
            # The timer divides 1193180 Hz, so 1900 Hz comes out as 1903.
            self.assertAlmostEqual(hz, 1193180 / (1193180 // want), delta=want * 0.02)
            # A wait of 4 ticks starts somewhere inside a tick.
            self.assertGreaterEqual(ticks, 3.0)
            self.assertLess(ticks, 5.5)
        self.assertAlmostEqual(sorted(t for _, t in found)[2], 4, delta=0.5)

    def test_no_beep_records_nothing(self):
        r = self.qspace("/c/n/p/s/w101")
        self.assertEqual(r.code, 1)
        if os.path.exists(self.wav):
            with wave.open(self.wav) as w:
                self.assertFalse(any(array.array("h", w.readframes(w.getnframes()))))

    def test_no_warning_no_sound(self):
        r = self.qspace("/c/n/w0")
        self.assertEqual(r.code, 0)
        self.assertFalse(os.path.exists(self.wav) and notes(self.wav))


if __name__ == "__main__":
    unittest.main()
