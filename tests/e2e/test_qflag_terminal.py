"""qflag on a real terminal (tmux): the question before each file, the
page pause, a key pressed during a long run, and the help pager."""
import os
import shlex
import threading
import unittest

from harness import Drive, program
from terminal import Terminal, wait_for
from test_qflag import ARCHIVE, line, summary

PROMPT = b"\r\nPress <ESCAPE> to discontinue, any other key to continue.\r\n"


def qflag_script(*words, redirect='> "$DIR/out"'):
    """Runs qflag with the words; its process id goes to $DIR/pid, its exit
    code to $DIR/code."""
    quoted = " ".join(shlex.quote(w) for w in words)
    return (f"sh -c 'echo $$ > \"$DIR/pid\"; exec \"$QFLAG\" \"$@\"' q {quoted} {redirect}; "
            'echo $? > "$DIR/code"')


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.cleanup)

    def terminal(self, script):
        term = Terminal(script, env={"QFLAG": program("qflag"),
                                     "QTOOLS_DRIVES": f"C={self.drive.root}"})
        self.addCleanup(term.close)
        return term

    def out(self, term, ends):
        """Waits for the output file to end with `ends`; returns its bytes."""
        def ready():
            try:
                with open(term.path("out"), "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                return None
            return data if data.endswith(ends) else None
        return wait_for(ready, f"output ending in {ends!r}")


class Question(TerminalTest):
    def test_yes_no_and_escape(self):
        for name in ("A.TXT", "B.TXT", "C.TXT"):
            self.drive.add(name, b"abc")
        term = self.terminal(qflag_script("*.*", "/P/AY"))
        ask = b"Change C:\\%s ? (Y or N) "
        self.out(term, ask % b"A.TXT")
        term.blocked_on_key()
        term.keys("q")  # not an answer: refused with a beep, still waiting
        term.blocked_on_key()
        term.keys("y")
        self.out(term, ask % b"B.TXT")
        term.blocked_on_key()
        term.keys("N")
        self.out(term, ask % b"C.TXT")
        term.blocked_on_key()
        term.keys("Escape")
        self.assertEqual(term.exit_code(), 0)
        self.assertEqual(self.out(term, b"characters\r\n"),
                         ask % b"A.TXT" + b" Y\r\n" + line("A.TXT", 3, ARCHIVE, updated=True)
                         + ask % b"B.TXT" + b" N\r\n" + ask % b"C.TXT" + summary(1, 1, 3))
        self.assertEqual(os.getxattr(self.drive.path("A.TXT"), "user.DOSATTRIB"), b"0x20")
        for name in ("B.TXT", "C.TXT"):
            with self.assertRaises(OSError):
                os.getxattr(self.drive.path(name), "user.DOSATTRIB")

    def test_a_file_gone_before_its_change(self):
        # The file is removed while its question waits: the change fails,
        # the file is counted as selected but neither changed nor listed.
        self.drive.add("A.TXT", b"a")
        self.drive.add("B.TXT", b"bb")
        term = self.terminal(qflag_script("*.TXT", "/P/RY"))
        ask = b"Change C:\\%s ? (Y or N) "
        self.out(term, ask % b"A.TXT")
        os.unlink(self.drive.path("A.TXT"))
        term.blocked_on_key()
        term.keys("y")
        self.out(term, ask % b"B.TXT")
        term.blocked_on_key()
        term.keys("y")
        self.assertEqual(term.exit_code(), 0)
        self.assertEqual(self.out(term, b"characters\r\n"),
                         ask % b"A.TXT" + b" Y\r\n"
                         + b"Error 2 resetting attribute for file C:\\A.TXT\r\n"
                         + ask % b"B.TXT" + b" Y\r\n" + line("B.TXT", 2, 1, updated=True)
                         + summary(1, 2, 2))


class Pauses(TerminalTest):
    def test_page_pause_after_each_screen(self):
        names = ["F%02d.TXT" % i for i in range(40)]
        for name in names:
            self.drive.add(name)
        term = self.terminal(qflag_script("*.*", "/M"))
        listed = lambda first, count: b"".join(line(n, 0, 0) for n in names[first:first + count])
        # The two opening lines count: fourteen files fill the first screen,
        # fifteen each later one.
        self.assertEqual(self.out(term, PROMPT), listed(0, 14) + PROMPT)
        term.blocked_on_key()
        term.keys("x")
        self.assertEqual(self.out(term, PROMPT + listed(14, 15) + PROMPT),
                         listed(0, 14) + PROMPT + listed(14, 15) + PROMPT)
        term.blocked_on_key()
        term.keys("Escape")
        self.assertEqual(term.exit_code(), 0)
        self.assertEqual(self.out(term, b"characters\r\n"),
                         listed(0, 14) + PROMPT + listed(14, 15) + PROMPT + summary(0, 29, 0))

    def test_a_key_pressed_during_a_run_pauses_it(self):
        # The listing goes into a pipe that is read only once the key has
        # been typed, so the key surely arrives while the run is going on.
        count = 4000
        for i in range(count):
            self.drive.add("F%04d.TXT" % i)
        term = self.terminal('mkfifo "$DIR/fifo"; ' + qflag_script("*.*", redirect='> "$DIR/fifo"'))
        wait_for(lambda: os.path.exists(term.path("fifo")), "the pipe")
        data = bytearray()
        done = threading.Event()
        reading = threading.Event()

        def read_all():
            with open(term.path("fifo"), "rb", buffering=0) as f:
                reading.wait()
                while chunk := f.read(4096):
                    data.extend(chunk)
            done.set()
        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        term.raw_mode()
        term.keys("k")
        reading.set()
        wait_for(lambda: PROMPT in data, "the pause")
        term.blocked_on_key()
        term.keys("Escape")
        self.assertTrue(done.wait(15))
        self.assertEqual(term.exit_code(), 0)
        text = bytes(data)
        head, tail = text.split(PROMPT)
        files = head.split(b"\r\n")[:-1]
        self.assertLess(len(files), count)
        self.assertEqual(b"".join(line(n.decode()[:12].strip(), 0, 0) for n in files), head)
        self.assertEqual(tail, summary(0, len(files), 0))


class Help(TerminalTest):
    def test_pager_without_arguments(self):
        term = self.terminal(qflag_script(redirect=""))
        # A page is drawn line by line; it is whole once its last line is.
        first = term.settled(lambda s: s.text()[0].startswith("QFLAG    Version") and s.text()[23],
                             "page 1")
        rows = first.text()
        self.assertEqual(rows[0], "QFLAG    Version 1.0   10/15/86   Attribute tool for DOS files")
        self.assertEqual(rows[1], "-" * 69)
        self.assertEqual(rows[2], "QFLAG  Changes DOS attributes on user specified files.")
        self.assertEqual(rows[23], "  /AY = Set Archive attr. on        /AN = Set Archive attr. off")
        self.assertEqual(rows[24], "Press:  <PgDn> for more.   <PgUp> for previous.    <ESC> to quit.")
        term.blocked_on_key()
        term.keys("NPage")
        second = term.settled(lambda s: s.text()[3] == "Examples:" and s.text()[13], "page 2").text()
        dots = ". " * 34
        self.assertEqual(second[2:14], ["", "Examples:", dots.rstrip(),
                                        "  Show Attributes for all files in \\DOS directory",
                                        "   ===> QFLAG \\DOS\\*.*", dots.rstrip(),
                                        "  Reset ARCHIVE attribute for all *.BAK files on the disk",
                                        "   ===> QFLAG *.BAK /S/AN", dots.rstrip(),
                                        "  Set all .ARC files to READONLY status",
                                        "   ===> QFLAG *.ARC /S/RY", dots.rstrip()])
        term.blocked_on_key()
        term.keys("Escape")
        self.assertEqual(term.exit_code(), 0)
        cleared = term.settled(lambda s: s.cursor == (0, 0) and not any(s.text()), "a clear screen")
        self.assertEqual(cleared.cursor, (0, 0))


if __name__ == "__main__":
    unittest.main()
