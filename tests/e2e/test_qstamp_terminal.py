"""qstamp on a real terminal (tmux, 80 x 25): the question before each file,
and a key pressed during a run pausing it."""
import shlex
import unittest

from harness import Drive, program
from terminal import Terminal, wait_for
from test_qstamp import HELP, NEW, NEW_STAMP, stamp, stamp_of
from wavtools import read_wav, sound_runs

PAUSE = "Press <ESCAPE> to discontinue, any other key to continue."


def qstamp(root, words):
    """A script line that runs qstamp on drive C: at root, leaving its
    process id in $DIR/pid and its exit code in $DIR/code."""
    words = " ".join(shlex.quote(w) for w in words)
    return (f"cd {shlex.quote(root)}; export QTOOLS_DRIVES=C={shlex.quote(root)}; "
            f"sh -c 'echo $$ > \"$DIR/pid\"; exec {shlex.quote(program('qstamp'))} \"$@\"' "
            f"q {words}; echo $? > \"$DIR/code\"")


def listing(number, name):
    return f"#{number:3d} -- Changed  {name:<13s}  from   5JAN88  12:00p to  25DEC87   1:45p"


class RunCase(unittest.TestCase):
    names = []

    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)
        for name in self.names:
            stamp(self.drive.add(name, name), 1988, 1, 5)

    def stamped(self):
        return [n for n in self.names if stamp_of(self.drive.path(n)) == NEW_STAMP]

    def shows(self, term, rows, what):
        """Waits until the terminal's first rows are these, the rest blank.
        The tool makes no BIOS screen call, so its output reaches the
        terminal directly and the terminal is what to read."""
        want = rows + [""] * (25 - len(rows))
        try:
            return wait_for(lambda: term.shown().text() == want, what)
        except AssertionError:
            raise AssertionError(f"gave up waiting for {what}:\n{term.shown()}") from None

    def ends(self, term, rows, what):
        """Waits until the terminal's last rows that are not empty are
        these."""
        def tail():
            text = term.shown().text()
            while text and text[-1] == "":
                text.pop()
            return text[-len(rows):] == rows
        try:
            wait_for(tail, what)
        except AssertionError:
            raise AssertionError(f"gave up waiting for {what}:\n{term.shown()}") from None

    def press(self, term, *keys):
        term.blocked_on_key()
        term.keys(*keys)


class Question(RunCase):
    names = ["A.TXT", "B.TXT", "C.TXT", "D.TXT"]

    def test_yes_no_refused_keys_and_escape(self):
        env = {"QTOOLS_SPEAKER": "wav:$DIR/beeps.wav"}
        script = qstamp(self.drive.root, ["*.TXT/P", NEW])
        with Terminal(script, env=env) as term:
            ask = [f"Touch C:\\{n} ? (Y or N)" for n in self.names]
            self.shows(term, ask[:1], "the first question")
            self.press(term, "x")  # refused: a beep, and the question stays
            self.press(term, "y")
            self.shows(term, [ask[0] + " Y", listing(1, "A.TXT"), ask[1]], "the second question")
            self.press(term, "n")
            self.shows(term, [ask[0] + " Y", listing(1, "A.TXT"), ask[1] + " N", ask[2]],
                       "the third question")
            self.press(term, "F1")  # an extended key is refused too
            self.press(term, "Y")
            done = [ask[0] + " Y", listing(1, "A.TXT"), ask[1] + " N", ask[2] + " Y",
                    listing(2, "C.TXT"), ask[3]]
            self.shows(term, done, "the last question")
            self.press(term, "Escape")
            self.assertEqual(term.exit_code(), 0)
            # Nothing is echoed for Escape; the closing blank line ends the
            # question's line.
            self.shows(term, done[:-1] + [done[-1], "Selected 2 files."], "the closing lines")
            self.assertEqual(self.stamped(), ["A.TXT", "C.TXT"])
            self.assertEqual(len(sound_runs(read_wav(term.path("beeps.wav")))), 2)

    def test_key_typed_during_the_run_pauses_it_and_escape_ends_it(self):
        # The second key of each pair is waiting when the next entry is
        # looked at, as a key pressed while files are being stamped would be.
        script = qstamp(self.drive.root, ["*.TXT/P", NEW])
        with Terminal(script) as term:
            ask = [f"Touch C:\\{n} ? (Y or N)" for n in self.names]
            self.press(term, "-l", "yz")
            first = [ask[0] + " Y", listing(1, "A.TXT"), "", PAUSE]
            self.shows(term, first, "the pause")
            self.press(term, "Space")
            self.shows(term, first + [ask[1]], "the run going on")
            self.press(term, "-l", "nq")
            paused = first + [ask[1] + " N", "", PAUSE]
            self.shows(term, paused, "the second pause")
            self.press(term, "Escape")
            self.assertEqual(term.exit_code(), 0)
            self.shows(term, paused + ["", "Selected 1 files."], "the closing lines")
            self.assertEqual(self.stamped(), ["A.TXT"])


class Pages(RunCase):
    names = [f"F{i:02d}.TXT" for i in range(1, 31)]

    def test_page_pause_then_key_pause_then_the_rest(self):
        script = qstamp(self.drive.root, ["*.TXT/M", NEW])
        with Terminal(script) as term:
            page = [listing(i, self.names[i - 1]) for i in range(1, 22)] + ["", PAUSE]
            self.shows(term, page, "the page pause after 21 lines")
            self.assertEqual(self.stamped(), self.names[:21])
            # Space goes on; the key typed after it pauses the run again
            # before the next entry.
            self.press(term, "-l", " k")
            self.ends(term, page[1:] + ["", PAUSE], "the key pause")
            self.assertEqual(self.stamped(), self.names[:21])
            self.press(term, "Enter")
            self.assertEqual(term.exit_code(), 0)
            rest = [listing(i, self.names[i - 1]) for i in range(22, 31)]
            self.ends(term, [PAUSE] + rest + ["", "Selected 30 files."], "the end")
            self.assertEqual(self.stamped(), self.names)

    def test_questions_count_in_the_page(self):
        # Each file answered Y adds its question and its listing line: after
        # eleven of them the count is past a screenful.
        script = qstamp(self.drive.root, ["*.TXT/M/P", NEW])
        with Terminal(script) as term:
            for n in self.names[:11]:
                self.ends(term, [f"Touch C:\\{n} ? (Y or N)"], f"the question for {n}")
                self.press(term, "y")
            self.ends(term, [listing(11, self.names[10]), "", PAUSE], "the page pause")
            self.press(term, "Escape")
            self.assertEqual(term.exit_code(), 0)
            self.ends(term, [PAUSE, "", "Selected 11 files."], "the closing lines")
            self.assertEqual(self.stamped(), self.names[:11])


class Help(unittest.TestCase):
    def test_help_is_drawn_from_the_top_of_a_cleared_screen(self):
        drive = Drive()
        self.addCleanup(drive.cleanup)
        script = "i=0; while [ $i -lt 30 ]; do echo filler; i=$((i+1)); done; " + qstamp(drive.root, [])
        with Terminal(script) as term:
            self.assertEqual(term.exit_code(), 0)
            lines = HELP.decode("cp437").split("\r\n")[:-1]
            want = [line.rstrip() for line in lines] + [""] * (25 - len(lines))
            wait_for(lambda: term.shown().text() == want, "the help screen")
            self.assertEqual(term.shown().cursor, (len(lines), 0))


if __name__ == "__main__":
    unittest.main()
