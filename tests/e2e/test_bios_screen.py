"""The BIOS screen, the help pager and the key-choice prompt on a real
80 x 25 terminal: what the terminal shows must be the screen model, cell for
cell, and the model what the routines were asked to draw."""
import subprocess
import unittest

from harness import program

from terminal import ROWS, COLUMNS, Terminal, drive
from wavtools import read_wav, sound_runs, sound_ticks

TITLE = "TEST HELP - the pager's own text"
RULE = "-" * 32
FOOTER = "Press:  <PgDn> for more.   <PgUp> for previous.    <ESC> to quit."
PAGES = [
    [f"Page one, line {i}" for i in range(1, 4)],
    [f"Page two, line {i}" for i in range(1, 23)],
    ["Page three, the only line"],
    ["Page four, line 1", "", "Page four, line 3, after a blank line"],
]


def page_screen(n):
    """The rows the pager shows for page n (from 1)."""
    body = PAGES[n - 1]
    return [TITLE, RULE] + body + [""] * (22 - len(body)) + [FOOTER]


class PagerTest(unittest.TestCase):
    def showing(self, term, n):
        model = term.settled(lambda m: m.text() == page_screen(n), f"page {n}")
        # The cursor ends below the page's last line: a full page leaves it
        # on the key line, and nothing has scrolled.
        self.assertEqual(model.cursor, (2 + len(PAGES[n - 1]), 0))

    def press(self, term, key, page):
        term.blocked_on_key()
        term.keys(key)
        self.showing(term, page)

    def test_paging_refusing_and_escape(self):
        with Terminal(drive("pager"), env={"QTOOLS_SPEAKER": "wav:$DIR/beeps.wav"}) as term:
            self.showing(term, 1)
            steps = [
                ("NPage", 2),  # the full page of 22 lines
                ("NPage", 3),
                ("NPage", 4),
                ("NPage", 1),  # on from the last page to the first
                ("PPage", 1),  # back from the first page: the first again
                ("NPage", 2),
                ("PPage", 1),
                ("NPage", 2),
                ("NPage", 3),
                ("PPage", 2),
                # Refused keys beep and keep the page.
                ("x", 2),
                ("Enter", 2),
                ("F1", 2),
                ("Up", 2),
                ("NPage", 3),
            ]
            for key, page in steps:
                self.press(term, key, page)
            term.blocked_on_key()
            term.keys("Escape")
            self.assertEqual(term.exit_code(), 27)
            self.showing(term, 3)  # Escape leaves the page on the screen
            beeps = sound_runs(read_wav(term.path("beeps.wav")))
            self.assertEqual(len(beeps), 4)


class ChoiceTest(unittest.TestCase):
    PROMPT = "Change A.TXT ? (Y or N) "

    # keys typed, letters, result, what the prompt's row shows, beeps heard
    CASES = [
        (["y"], "YN", 0, PROMPT + " Y", 1),
        (["N"], "YN", 1, PROMPT + " N", 1),
        (["Escape"], "YN", 11, PROMPT, 1),
        (["X", "y"], "YN", 0, PROMPT + " Y", 3),
        (["F1", "n"], "YN", 1, PROMPT + " N", 3),
        # An extended key counts by its scan code: Up is scan code 72, "H".
        (["Up"], "YNH", 2, PROMPT + " H", 1),
    ]

    def test_cases(self):
        for keys, letters, result, row, beeps in self.CASES:
            with self.subTest(keys=keys):
                self.run_case(keys, letters, result, row, beeps)

    def run_case(self, keys, letters, result, row, beeps):
        with Terminal(drive(f"clear goto 3 0 choice {letters}", timed=True),
                      env={"QTOOLS_SPEAKER": "wav:$DIR/tune.wav"}) as term:
            for key in keys:
                term.blocked_on_key()
                term.keys(key)
            self.assertEqual(term.exit_code(), result)
            model = term.settled()
            self.assertEqual(model.text()[3], row.rstrip())
            # The prompt is printed once, however many keys were refused.
            self.assertEqual(sum(line.count("Change") for line in model.text()), 1)
            ticks = sound_ticks(read_wav(term.path("tune.wav")))
            # Each beep is three ticks, of which the first may be cut short.
            # The recording ends a beep at the port write that silences it,
            # which a loaded machine (the sanitizer build beside a full
            # suite) may make late by up to a tick: a beep twice too long
            # still fails.
            self.assertGreaterEqual(ticks, 2 * beeps - 0.5)
            self.assertLessEqual(ticks, 3 * beeps + 1.5)

    def test_empty_prompt_prints_nothing(self):
        with Terminal(drive("clear goto 3 0 choice0 YN")) as term:
            term.blocked_on_key()
            self.assertEqual(term.settled().text(), [""] * ROWS)
            term.keys("n")
            self.assertEqual(term.exit_code(), 1)
            self.assertEqual(term.settled().text()[3], " N")


def filled():
    """The screen as the driver's fill command writes it."""
    rows = [f"Row {r:02d} " + chr(ord("a") + r) * 3 for r in range(ROWS)]
    return [[(ch, 0x07) for ch in r.ljust(COLUMNS)] for r in rows]


def blank(attr=0x07):
    return [[(" ", attr)] * COLUMNS for _ in range(ROWS)]


def scrolled(cells, lines, attr, top, left, bottom, right, down):
    out = [list(r) for r in cells]
    height = bottom - top + 1
    if lines == 0 or lines >= height:
        lines = height
    for i in range(height):
        row = bottom - i if down else top + i
        src = row - lines if down else row + lines
        inside = src >= top if down else src <= bottom
        for c in range(left, right + 1):
            out[row][c] = cells[src][c] if inside else (" ", attr)
    return out


def put(cells, row, col, text, attr):
    out = [list(r) for r in cells]
    for i, ch in enumerate(text):
        out[row][col + i] = (ch, attr)
    return out


class ScreenOpsTest(unittest.TestCase):
    # driver words, the cells expected, the cursor expected, lines printed
    CASES = [
        ("clear locate 10 10 write 5 78 14 1 ABCD cursor",
         put(blank(), 5, 78, "AD", 0x1E), (10, 10), ["locate 2570", "write 4", "cursor 10 10 2570"]),
        ("clear locate 30 100 put 15 4 88 1 cursor",
         put(blank(), 24, 79, "X", 0x4F), (24, 79), ["locate 6223", "cursor 24 79 6223"]),
        ("clear locate -3 -1 put 15 4 89 3 cursor",
         put(blank(), 0, 0, "YYY", 0x4F), (0, 0), ["locate 0", "cursor 0 0 0"]),
        ("clear fill locate 12 40 scroll 2 30 5 10 9 20 0",
         scrolled(filled(), 2, 0x1E, 5, 10, 9, 20, False), (12, 40), ["locate 3112"]),
        ("clear fill locate 12 40 scroll 1 112 0 0 24 79 1",
         scrolled(filled(), 1, 0x70, 0, 0, 24, 79, True), (12, 40), ["locate 3112"]),
        # As many lines as the window is high, or more, clear it.
        ("clear fill locate 1 1 scroll 5 23 5 0 9 79 0",
         scrolled(filled(), 0, 0x17, 5, 0, 9, 79, False), (1, 1), ["locate 257"]),
        ("clear fill locate 1 1 scroll 4 23 5 0 9 79 0",
         scrolled(filled(), 4, 0x17, 5, 0, 9, 79, False), (1, 1), ["locate 257"]),
        # Mode 3 clears with light grey on black and leaves the cursor.
        ("clear fill write 3 3 15 1 Blue locate 7 9 clear mode",
         blank(), (7, 9), ["write 4", "locate 1801", "mode 3 80 0 1"]),
        ("clear write 2 70 10 0 over-the-edge readcell",
         put(blank(), 2, 70, "over-the-e", 0x0A), (0, 0), ["write 13", "cell 32 7 0"]),
    ]

    def test_cases(self):
        for words, cells, cursor, printed in self.CASES:
            with self.subTest(words=words):
                with Terminal(drive(words, '> "$DIR/out"')) as term:
                    term.exit_code()
                    model = term.settled()
                    self.assertEqual(model.text(), ["".join(ch for ch, _ in r).rstrip() for r in cells])
                    self.assertEqual(model.attributes, [[a for _, a in r] for r in cells])
                    self.assertEqual(model.cursor, cursor)
                    self.assertEqual(term.file("out").split("\n")[:-1], printed)


class WithoutTerminalTest(unittest.TestCase):
    """With no terminal there is still a screen: a model nobody sees."""

    def test_model_unseen(self):
        p = subprocess.run([program("biosdrv"), *"mode page 5 page -2 page 2 clear write 5 78 14 1 ABCD "
                            "goto 5 79 readcell cursor".split()],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                           start_new_session=True)
        self.assertEqual((p.returncode, p.stderr), (1359 & 0xFF, b""))
        # Colour text mode 3 with 80 columns: pages 0 to 3.
        self.assertEqual(p.stdout.decode().split("\r\n"),
                         ["mode 3 80 0 1", "page 3", "page 0", "page 2", "write 4", "cell 68 14 1",
                          "cursor 5 79 1359", ""])


if __name__ == "__main__":
    unittest.main()
