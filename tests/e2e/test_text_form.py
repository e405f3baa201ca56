"""What goes to a file or a pipe: DOS text by default (code page 437, CR LF),
Unix text (UTF-8, LF) with QTOOLS_TEXT=unix; the terminal is the same
either way."""
import os
import unittest

from harness import Drive, program, run
from terminal import Terminal, wait_for
from test_qspace import Tmpfs, scale_bytes

# 51 cells of light shade: qspace's scale of a drive with nothing used.
EMPTY_SCALE_DOS = b"0%" + b"\xb0" * 51 + b" 100%\r\n"
EMPTY_SCALE_UNIX = b"0%" + "\u2591".encode() * 51 + b" 100%\n"


def dos_to_unix(data):
    """The Unix text form of DOS text: the PC's glyphs as UTF-8, CR LF as LF."""
    return data.decode("cp437").replace("\r\n", "\n").encode("utf-8")


class TextForm(unittest.TestCase):
    def test_exact_bytes_of_both_forms(self):
        # (program, words, drives, DOS bytes expected, Unix bytes expected)
        cases = [
            ("biosdrv", ["print", "plain"], None, b"plain\r\n", b"plain\n"),
            # A CR that no LF follows is the program's own and is kept.
            ("biosdrv", ["print", "a\rb"], None, b"a\rb\r\n", b"a\rb\n"),
            ("biosdrv", ["print", "one", "print", "two"], None, b"one\r\ntwo\r\n", b"one\ntwo\n"),
            # /proc has no space at all: a fixed report, scale included.
            ("qspace", ["/S"], {"C": "/proc"}, EMPTY_SCALE_DOS, EMPTY_SCALE_UNIX),
        ]
        for program, words, drives, dos, unix in cases:
            with self.subTest(program=program, words=words):
                default = run(program, *words, drives=drives)
                chosen = run(program, *words, drives=drives, env={"QTOOLS_TEXT": "dos"})
                converted = run(program, *words, drives=drives, env={"QTOOLS_TEXT": "unix"})
                self.assertIn(dos, default.out)
                self.assertEqual(chosen.out, default.out)
                self.assertIn(unix, converted.out)
                self.assertNotIn(b"\r\n", converted.out)
                self.assertEqual(converted.out, dos_to_unix(default.out))
                self.assertEqual(converted.code, default.code)

    def test_scale_of_a_used_drive(self):
        # Both shades and the full block, on a disk of its own half full:
        # the figures of the two runs are the same by construction.
        fs = Tmpfs(self, 1024)
        fs.fill_pct(self, 50)
        dos = run("qspace", "/C", cwd=fs.root, drives={"C": fs.root})
        unix = run("qspace", "/C", cwd=fs.root, drives={"C": fs.root}, env={"QTOOLS_TEXT": "unix"})
        self.assertIn(scale_bytes(50), dos.out)
        self.assertIn("\u2588".encode(), unix.out)
        self.assertEqual(unix.out, dos_to_unix(dos.out))

    def test_listing_and_marker_messages(self):
        with Drive({"A.TXT": "abc", "B.TXT": ""}) as d:
            for program, words in [("qflag", ["*.TXT"]), ("qtoday", ["/N", "/T"]), ("qstamp", ["*.TXT", "/T"])]:
                with self.subTest(program=program):
                    dos = run(program, *words, cwd=d.root, faketime="2026-03-01 08:00:00")
                    unix = run(program, *words, cwd=d.root, faketime="2026-03-01 08:00:00",
                               env={"QTOOLS_TEXT": "unix"})
                    self.assertIn(b"\r\n", dos.out)
                    self.assertEqual(unix.out, dos_to_unix(dos.out))
                    self.assertEqual(unix.code, dos.code)

    def test_terminal_is_the_same_either_way(self):
        shown = []
        for form in ("dos", "unix"):
            script = f'QTOOLS_TEXT={form} QTOOLS_DRIVES=C=/proc "{program("qspace")}" /S; echo $? > "$DIR/code"'
            with Terminal(script) as t:
                self.assertEqual(t.exit_code(), 0)
                shown.append(wait_for(lambda: (lambda rows: rows if any("Percent of space" in r for r in rows)
                                               else None)(t.shown().text()), "the report"))
        self.assertEqual(shown[0], shown[1])
        self.assertTrue(any("\u2591" * 40 in row for row in shown[0]), shown[0])


if __name__ == "__main__":
    unittest.main()
