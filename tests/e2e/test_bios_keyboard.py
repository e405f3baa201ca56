"""The BIOS keyboard on keys typed into a real terminal, the terminal's own
state given back on every way out, and waits that neither hang without a
terminal nor spin a processor."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

from harness import TRACED_ENV, program
from terminal import Terminal, drive

# tmux key names, and the BIOS entry each gives: character, scan code, and
# the KeyCode kbd_read makes of it.
KEYS = [
    ("PPage", 0, 73, -73), ("NPage", 0, 81, -81), ("Home", 0, 71, -71), ("End", 0, 79, -79),
    ("Up", 0, 72, -72), ("Down", 0, 80, -80), ("Left", 0, 75, -75), ("Right", 0, 77, -77),
    ("IC", 0, 82, -82), ("DC", 0, 83, -83), ("F1", 0, 59, -59), ("F4", 0, 62, -62),
    ("F5", 0, 63, -63), ("F10", 0, 68, -68), ("F11", 0, 133, -133), ("F12", 0, 134, -134),
    ("Enter", 13, 28, 13), ("BSpace", 8, 14, 8), ("Tab", 9, 15, 9), ("a", 97, 30, 97),
    ("Y", 89, 21, 89), ("?", 63, 53, 63), ("1", 49, 2, 49), ("Space", 32, 57, 32),
    ("C-a", 1, 30, 1),
]


class KeyCodeTest(unittest.TestCase):
    def test_pgup_through_each_routine(self):
        with Terminal(drive("peek readkey peek getkey", '> "$DIR/out"')) as term:
            term.raw_mode()
            term.keys("PPage")
            term.file("out", lambda t: "read" in t)
            term.keys("PPage")
            self.assertEqual(term.exit_code(), 0)
            # kbd_check leaves the key for kbd_read; kbd_getkey hands back
            # the scan code with the result 0.
            self.assertEqual(term.file("out").split("\n"),
                             ["check -73", "read -73", "check -73", "getkey 73 0", ""])

    def test_pause_takes_one_key_and_prints_nothing(self):
        with Terminal(drive("clear goto 4 2 pause cursor", '> "$DIR/out"')) as term:
            term.blocked_on_key()
            term.keys("x")
            self.assertEqual(term.exit_code(), 1026 & 0xFF)
            self.assertEqual(term.file("out"), "cursor 4 2 1026\n")
            self.assertEqual(term.settled().text(), [""] * 25)

    def test_key_table(self):
        with Terminal(drive(f"keys {len(KEYS) + 1}", '> "$DIR/out"')) as term:
            term.raw_mode()
            term.keys(*[name for name, *_ in KEYS])
            term.file("out", lambda t: t.count("\n") == len(KEYS))
            term.keys("Escape")  # alone: read after the wait for more
            self.assertEqual(term.exit_code(), 0)
            want = [f"key {c} {s} {k}" for _, c, s, k in KEYS] + ["key 27 1 27", ""]
            self.assertEqual(term.file("out").split("\n"), want)


class TerminalStateTest(unittest.TestCase):
    """The terminal's settings after the program are those before it."""

    def run_case(self, words, stop, code):
        script = "trap '' INT\nstty -g > \"$DIR/before\"\n" + drive(words) + '\nstty -g > "$DIR/after"'
        with Terminal(script) as term:
            term.raw_mode()
            term.blocked_on_key({"7", "271", "35", "230"})
            stop(term)
            self.assertEqual(term.exit_code(), code)
            self.assertEqual(term.file("after"), term.file("before"))

    def test_ways_out(self):
        cases = [
            ("raw readkey", lambda t: t.keys("a"), 97),
            ("raw readkey", lambda t: t.keys("C-c"), 130),
            ("raw wait 2000", lambda t: t.keys("C-c"), 130),
            ("raw readkey", lambda t: os.kill(t.pid(), signal.SIGTERM), 128 + signal.SIGTERM),
            ("raw readkey", lambda t: os.kill(t.pid(), signal.SIGHUP), 128 + signal.SIGHUP),
        ]
        for words, stop, code in cases:
            with self.subTest(words=words, code=code):
                self.run_case(words, stop, code)

    def test_a_signal_ends_a_long_computation(self):
        # Nothing between two DOS or BIOS calls notices a signal, and a
        # computation inside the machine (naming a huge directory) makes
        # none for a long time: the run ends all the same, the terminal
        # given back. Undisturbed, the computation takes far longer than
        # the test waits for the exit.
        cases = [
            (lambda t: os.kill(t.pid(), signal.SIGTERM), 128 + signal.SIGTERM),
            (lambda t: t.keys("C-c"), 130),
        ]
        for stop, code in cases:
            with self.subTest(code=code):
                script = ("trap '' INT\nstty -g > \"$DIR/before\"\n" + drive("raw compute 300") +
                          '\nstty -g > "$DIR/after"')
                with Terminal(script) as term:
                    term.raw_mode()
                    stop(term)
                    self.assertEqual(term.exit_code(), code)
                    self.assertEqual(term.file("after"), term.file("before"))

    def test_ctrl_z_gives_the_terminal_back_while_stopped(self):
        # A shell with job control: Ctrl-Z stops the program, the shell
        # reads the terminal's settings while it is stopped, then fg.
        script = ('set -m\nstty -g > "$DIR/before"\n' + drive("raw readkey") +
                  '\nstty -g > "$DIR/stopped"\nfg\necho $? > "$DIR/code"\nstty -g > "$DIR/after"')
        with Terminal(script) as term:
            term.raw_mode()
            term.blocked_on_key()
            term.keys("C-z")
            self.assertEqual(int(term.file("code", lambda t: t.endswith("\n"))), 128 + signal.SIGTSTP)
            os.unlink(term.path("code"))
            self.assertEqual(term.file("stopped"), term.file("before"))
            # Continued, it is in raw mode again: one key, no Enter.
            term.raw_mode()
            term.blocked_on_key()
            term.keys("b")
            self.assertEqual(term.exit_code(), 98)
            self.assertEqual(term.file("after"), term.file("before"))


class NoTerminalTest(unittest.TestCase):
    def test_waits_answer_escape_at_once(self):
        # setsid: no controlling terminal. Every wait answers Escape, nothing
        # is waiting, and the pager and the prompt end as on Escape.
        p = subprocess.run([program("biosdrv"), "getkey", "readkey", "inkey", "check", "pause",
                            "choice", "YN", "pager"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                           start_new_session=True, env={**os.environ, "QTOOLS_SPEAKER": "off"})
        self.assertEqual(p.returncode, 27)
        self.assertEqual(p.stderr, b"")
        self.assertTrue(p.stdout.startswith(
            b"getkey 27 1\r\nread 27\r\ninkey 0 0 0\r\ncheck 0\r\nChange A.TXT ? (Y or N) TEST HELP"),
            p.stdout)


class CostTest(unittest.TestCase):
    def test_a_key_poll_is_one_system_call(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        if subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode != 0:
            self.skipTest("strace cannot trace here")
        script = ('strace -o "$DIR/t100" "$DRV" raw poll 100 > /dev/null\n'
                  'strace -o "$DIR/t1100" "$DRV" raw poll 1100 > /dev/null\n'
                  'echo 0 > "$DIR/code"')
        with Terminal(script, env=TRACED_ENV) as term:
            term.exit_code()
            with open(term.path("t100")) as f:
                few = f.read().count("\n")
            with open(term.path("t1100")) as f:
                many = f.read().count("\n")
        # A thousand more polls with no key waiting: a thousand more calls
        # at most.
        self.assertLessEqual(many - few, 1000)
        self.assertGreaterEqual(many - few, 0)

    def test_a_key_wait_sleeps(self):
        # The children's times before the run count too: a launcher may have
        # run programs in this process before it became Python.
        helper = ("import os, resource, subprocess, sys, time\n"
                  "def cpu():\n"
                  "    r = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
                  "    return r.ru_utime + r.ru_stime\n"
                  "c = cpu(); t = time.monotonic(); p = subprocess.Popen(sys.argv[2:])\n"
                  "open(os.environ['DIR'] + '/pid', 'w').write(f'{p.pid}\\n')\n"
                  "p.wait(); wall = time.monotonic() - t\n"
                  "open(sys.argv[1], 'w').write(f'{cpu() - c} {wall}\\n')\n")
        with Terminal(f'{sys.executable} -c "$HELPER" "$DIR/cpu" "$DRV" raw readkey',
                      env={"HELPER": helper}) as term:
            term.raw_mode()
            term.blocked_on_key()
            time.sleep(2)
            term.keys("a")
            cpu, wall = map(float, term.file("cpu").split())
        self.assertGreaterEqual(wall, 2)
        self.assertLess(cpu, 0.1 * wall)

    def test_a_tick_wait_sleeps(self):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = time.monotonic()
        p = subprocess.run([program("biosdrv"), "wait", "36"], capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        wall = time.monotonic() - t
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.assertEqual(p.returncode, 36)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        self.assertGreaterEqual(wall, 1.9)
        self.assertLess(cpu, 0.1 * wall)


if __name__ == "__main__":
    unittest.main()
