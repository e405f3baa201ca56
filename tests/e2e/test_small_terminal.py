"""A terminal smaller than the PC's 80 x 25 screen.

One that honours CSI 8 t (xterm with window operations allowed) is asked
for 80 x 25, shows the whole screen and gets its size back at the exit,
also when the program is ended by a signal. One that keeps its size (tmux)
shows the rows being written, clips the rest, and one line says so."""
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

from harness import Drive, program

DEADLINE = 120.0  # only a hang reaches it, never a busy machine
TITLE = "QFLAG    Version 1.0   10/15/86   Attribute tool for DOS files"
KEY_LINE = "Press:  <PgDn> for more.   <PgUp> for previous.    <ESC> to quit."


def note(columns, rows):
    return f"The PC screen is 80x25; this {columns}x{rows} terminal did not show all of it."


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.05)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return None


def raw_mode(tty):
    """The keyboard has put the terminal in raw mode: the program waits."""
    a = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True)
    return "-icanon" in a.stdout.split()


def runner(directory, drive_root, words):
    """A script that records the terminal's size before and after a run of
    qflag, its process id and its exit code."""
    path = os.path.join(directory, "run.sh")
    with open(path, "w") as f:
        f.write(f"""cd {shlex.quote(drive_root)}
export QTOOLS_SPEAKER=off
stty size > "{directory}/before"
tty > "{directory}/tty"
sh -c 'echo $$ > "{directory}/pid"; exec "$0" "$@"' {shlex.quote(program("qflag"))} {words}
echo $? > "{directory}/code"
stty size > "{directory}/after"
exec sleep 3600
""")
    return path


class X:
    """A private Xvfb server; the display number is the one it picks."""

    def __init__(self):
        for tool in ("Xvfb", "xterm", "xdotool"):
            if shutil.which(tool) is None:
                raise AssertionError(f"{tool} is not installed (.ci/packages/linuxhome.txt lists it)")
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                        "-screen", "0", "1280x1024x24"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number)

    def close(self):
        self.server.terminate()
        self.server.wait()


class Xterm(unittest.TestCase):
    def setUp(self):
        self.x = X()
        self.addCleanup(self.x.close)
        self.dir = tempfile.mkdtemp(prefix="qtools-xterm-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.drive = Drive({"A.TXT": "a"})
        self.addCleanup(self.drive.cleanup)

    def start(self):
        script = runner(self.dir, self.drive.root, "")
        term = subprocess.Popen(
            ["xterm", "-geometry", "80x24", "-xrm", "XTerm*allowWindowOps: true",
             "-xrm", f"XTerm*printerCommand: cat > {self.dir}/printed", "-e", "sh", script],
            env=self.x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (term.kill(), term.wait()))
        tty = wait_for(lambda: (read(f"{self.dir}/tty") or "").strip(), "the xterm's shell")
        wait_for(lambda: raw_mode(tty), "the help pager's key wait")
        return tty

    def screen(self, tty):
        """What the xterm shows, printed by xterm itself (media copy, CSI i)."""
        def printed():
            if os.path.exists(f"{self.dir}/printed"):
                os.unlink(f"{self.dir}/printed")
            with open(tty, "w") as t:
                t.write("\x1b[i")
            rows = wait_for(lambda: read(f"{self.dir}/printed"), "xterm's print of its screen")
            rows = [r.replace("\x1b#5", "").replace("\x1b[0m", "").rstrip("\r ") for r in rows.split("\n")]
            return rows if KEY_LINE in rows else None
        return wait_for(printed, "the key line in xterm's print")

    def test_grows_to_80x25_and_gives_the_size_back(self):
        # How the run ends: a key, or a signal the machine catches.
        for how, expected_code in [("escape", 0), ("SIGTERM", 128 + 15), ("SIGHUP", 128 + 1)]:
            with self.subTest(how=how):
                for name in ("code", "after", "tty", "pid", "printed"):
                    if os.path.exists(f"{self.dir}/{name}"):
                        os.unlink(f"{self.dir}/{name}")
                tty = self.start()
                before = wait_for(lambda: (read(f"{self.dir}/before") or "").strip(), "the size before")
                self.assertEqual(before.split(), ["24", "80"])
                size = subprocess.run(["stty", "size", "-F", tty], capture_output=True, text=True)
                self.assertEqual(size.stdout.split(), ["25", "80"])
                rows = self.screen(tty)
                self.assertEqual(rows[0], TITLE)
                self.assertEqual(rows[24], KEY_LINE)
                if how == "escape":
                    wid = subprocess.run(["xdotool", "search", "--sync", "--class", "xterm"], env=self.x.env,
                                         capture_output=True, text=True).stdout.split()[-1]
                    subprocess.run(["xdotool", "mousemove", "--window", wid, "20", "20"], env=self.x.env, check=True)
                    subprocess.run(["xdotool", "key", "Escape"], env=self.x.env, check=True)
                else:
                    os.kill(int(read(f"{self.dir}/pid")), getattr(signal, how))
                code = wait_for(lambda: (read(f"{self.dir}/code") or "").strip(), "the exit code")
                self.assertEqual(int(code), expected_code)
                # The machine waits a little for the terminal to shrink back;
                # a slow X server may take longer, so the terminal is asked.
                wait_for(lambda: (read(f"{self.dir}/after") or "").strip(), "the size after the run")
                wait_for(lambda: subprocess.run(["stty", "size", "-F", tty], capture_output=True,
                                                text=True).stdout.split() == ["24", "80"], "the size given back")


class Tmux:
    """A private tmux server with one window of the given size."""

    def __init__(self, columns, rows, script):
        if shutil.which("tmux") is None:
            raise AssertionError("tmux is not installed")
        self.socket = f"qtools-small-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows),
                  "-s", "t", "sh " + shlex.quote(script))
        self.tmux("set", "-g", "status", "off")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              check=True).stdout

    def rows(self):
        return [r.rstrip() for r in self.tmux("capture-pane", "-p", "-t", "t").split("\n")]

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class TmuxKeepsItsSize(unittest.TestCase):
    def run_in_tmux(self, columns, rows, words, files):
        directory = tempfile.mkdtemp(prefix="qtools-tmux-")
        self.addCleanup(shutil.rmtree, directory, True)
        drive = Drive(files)
        self.addCleanup(drive.cleanup)
        t = Tmux(columns, rows, runner(directory, drive.root, words))
        self.addCleanup(t.close)
        tty = wait_for(lambda: (read(f"{directory}/tty") or "").strip(), "the shell")
        wait_for(lambda: raw_mode(tty), "the key wait")
        return t, directory

    def test_what_stays_in_view(self):
        # (columns, rows, words, the text that must be in view while the
        # program waits, its row counted from the bottom where it matters,
        # whether the screen model was drawn and so the note is due). The
        # question of /P is plain DOS output, which the terminal scrolls
        # itself: nothing is clipped, and there is nothing to note.
        question = "Change C:\\A.TXT ? (Y or N)"
        cases = [
            (80, 24, "", KEY_LINE, 1, True),
            (60, 20, "", KEY_LINE[:60].rstrip(), 1, True),
            (80, 24, "'*.TXT' /P", question, None, False),
            (60, 20, "'*.TXT' /P", question, None, False),
        ]
        for columns, rows, words, in_view, from_bottom, noted in cases:
            with self.subTest(size=f"{columns}x{rows}", words=words):
                t, directory = self.run_in_tmux(columns, rows, words, {"A.TXT": "a", "B.TXT": "b"})
                shown = wait_for(lambda: (lambda r: r if any(in_view in x for x in r) else None)(t.rows()),
                                 f"{in_view!r} in view")
                lines = shown[:rows]
                if from_bottom is not None:
                    self.assertEqual(lines[rows - from_bottom], in_view)
                self.assertTrue(all(len(x) <= columns for x in lines))
                t.tmux("send-keys", "-t", "t", "Escape")
                self.assertEqual(int(wait_for(lambda: (read(f"{directory}/code") or "").strip(), "the exit code")), 0)
                after = wait_for(lambda: (read(f"{directory}/after") or "").strip(), "the size after the run")
                self.assertEqual(after.split(), [str(rows), str(columns)])
                # The last line of the run: the note, or the summary.
                last = note(columns, rows)[:columns] if noted else "Changed 0 of 0 files"
                text = wait_for(lambda: (lambda r: r if last in r else None)("\n".join(t.rows())), repr(last))
                self.assertEqual(note(columns, rows)[:columns] in text, noted, text)

if __name__ == "__main__":
    unittest.main()
