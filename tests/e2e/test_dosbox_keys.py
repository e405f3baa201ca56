"""The tools at the DOS prompt in DOSBox against the Linux build in a real
terminal (tmux): the help pagers, the questions before each file, the page
and warning pauses and a key typed during a run. Our resident key feeder
hands DOSBox's run its keys and reads its screen back at every wait and at
the exit; the same keys go to the Linux run at the same waits, and the
screens must agree cell for cell, colours and cursor included.
"""
import concurrent.futures
import copy
import os
import shlex
import shutil
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, Optional

import dosbox
from dosbox import Step
from dosbox_trees import (attempt, figures_replaced, linux_drive, make_tree, same_percent,
                          snapshot, without_new_times, workers)
from harness import program, run
from terminal import Terminal, wait_for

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


def same_screen(a, b):
    return (a.text(), a.cursor, a.visible_attributes()) == (b.text(), b.cursor, b.visible_attributes())


# How long a screen may take to become DOSBox's before the test reads what
# it shows and compares that: tmux draws what the program wrote in its own
# time, which a busy machine stretches, so "steady" alone could read a screen
# tmux has not finished.
MATCH_WAIT = 30.0


def shown_as(term, want, fix):
    """The terminal's screen once it shows `want` (after fix), or, when it
    never does, a steady reading of it to compare and fail on."""
    if want is not None:
        end = time.monotonic() + MATCH_WAIT
        while time.monotonic() < end:
            shown = term.shown()
            if same_screen(fix(copy.copy(shown)), want):
                return shown
            time.sleep(0.05)
    return steady(term)


def terminal_run(row, root, dos, fix):
    """The Linux build in a tmux window: what the terminal shows at each
    wait and at the end, and the exit code. The terminal, not the machine's
    screen model: text printed before the first BIOS call reaches the
    terminal only. Echo is off, as keys typed ahead on a PC are not shown:
    they are typed once the shell has turned it off. dos: DOSBox's result,
    whose screens each reading waits for."""
    quoted = " ".join(shlex.quote(w) for w in row.words)
    script = (f"cd {shlex.quote(os.path.join(root, row.cwd))}; stty -echo; clear; "
              'echo ready > "$DIR/ready"; '
              'while [ ! -e "$DIR/go" ]; do sleep 0.02; done; '
              f"sh -c 'echo $$ > \"$DIR/pid\"; exec \"$TOOL\" \"$@\"' t {quoted}; "
              'echo $? > "$DIR/code"')
    term = Terminal(script, env={"TOOL": program(row.tool), "QTOOLS_DRIVES": f"C={root}",
                                 "TZ": "UTC"})
    waits = [s for s in dos.screens if s.tag != "X"]
    exits = [s for s in dos.screens if s.tag == "X"]
    try:
        term.file("ready")
        for key in row.ahead:
            term.keys(key)
        with open(term.path("go"), "w"):
            pass
        screens = []
        for n, key in enumerate(row.keys):
            term.blocked_on_key()
            screens.append(shown_as(term, waits[n] if n < len(waits) else None, fix))
            term.keys(key)
        code = term.exit_code()
        return code, screens, shown_as(term, exits[0] if exits else None, fix)
    finally:
        term.close()


def run_key_row(row):
    work = tempfile.mkdtemp(prefix="qtools-dosbox-keys-")
    try:
        linux_root = os.path.join(work, "linux")
        dos_root = os.path.join(work, "dos")
        os.makedirs(linux_root)
        os.makedirs(dos_root)
        with linux_drive(linux_root, row.tool == "qspace"):
            make_tree(linux_root, row.tree, linux=True)
            make_tree(dos_root, row.tree, linux=False)
            before = snapshot(dos_root)
            size, fix = row.size, row.fix
            if callable(size):
                # The drive's figures are fixed, so a redirected run shows
                # the same as the terminal's will.
                r = run(row.tool, "/C", drives={"C": linux_root}, cwd=linux_root, env={"TZ": "UTC"})
                size = size(r.out)
                fix = fixed_figures(size)
            fix = fix or (lambda screen: screen)
            keys = [("T", 0) + KEYS[k] for k in row.ahead] + [("W", 0) + KEYS[k] for k in row.keys]
            dos = dosbox.run_session(dos_root, [Step(row.tool, row.words, row.cwd, keys)], size=size)[0]
            linux = terminal_run(row, linux_root, dos, fix)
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


if __name__ == "__main__":
    unittest.main()
