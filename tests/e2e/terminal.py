"""A real terminal for the screen and keyboard tests: a private tmux server
with one 80 x 25 window, typed into with send-keys and read with
capture-pane."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
import uuid

from harness import program, realtime

ROWS, COLUMNS = 25, 80
DEADLINE = 120.0  # seconds a screen or a file may take to become what a test awaits: only
# a hang reaches it, never a machine busy with other suites

# The PC's colour numbers from the terminal's (red is 1 there, blue 4).
_PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]


def need_tmux():
    if shutil.which("tmux") is None:
        raise unittest.SkipTest("tmux is not installed")


def wait_for(condition, what):
    """Polls until condition() is true; fails with `what` after the deadline."""
    end = time.monotonic() + DEADLINE
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.05)


class Screen:
    """Rows of text and rows of attribute bytes, with the cursor."""

    def __init__(self, rows, attributes, cursor):
        self.rows = rows
        self.attributes = attributes
        self.cursor = cursor

    def text(self):
        return [r.rstrip() for r in self.rows]

    def __eq__(self, other):
        return (self.text() == other.text() and self.visible_attributes() == other.visible_attributes()
                and self.cursor == other.cursor)

    def visible_attributes(self):
        # A blank shows its background only; its foreground cannot be seen.
        out = []
        for r, a in zip(self.rows, self.attributes):
            out.append([(x & 0xF0) if ch == " " else x for ch, x in zip(r.ljust(COLUMNS), a)])
        return out

    def __repr__(self):
        return "\n".join([f"cursor {self.cursor}"] + self.text())


def read_dump(path):
    """The screen model as the machine wrote it (QTOOLS_SCREEN_DUMP)."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        return None
    if len(lines) < 1 + 2 * ROWS:
        return None
    _, row, col = lines[0].split()
    rows = lines[1:1 + ROWS]
    attrs = [[int(a[i:i + 2], 16) for i in range(0, 2 * COLUMNS, 2)] for a in lines[1 + ROWS:1 + 2 * ROWS]]
    return Screen(rows, attrs, (int(row), int(col)))


_SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_capture(text, cursor):
    """capture-pane -e -N output: cells with the colours of their SGR
    codes, trailing blanks kept."""
    rows, attrs = [], []
    fg, bg = 7, 0  # tmux carries the colours from one line to the next
    for line in text.split("\n")[:ROWS]:
        chars, cells = [], []
        pos = 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                for code in [int(c) if c else 0 for c in m.group(1).split(";")]:
                    if code == 0:
                        fg, bg = 7, 0
                    elif 30 <= code <= 37:
                        fg = _PC_COLOUR[code - 30]
                    elif 90 <= code <= 97:
                        fg = 8 + _PC_COLOUR[code - 90]
                    elif code == 39:
                        fg = 7
                    elif 40 <= code <= 47:
                        bg = _PC_COLOUR[code - 40]
                    elif 100 <= code <= 107:
                        bg = 8 + _PC_COLOUR[code - 100]
                    elif code == 49:
                        bg = 0
                pos = m.end()
                continue
            chars.append(line[pos])
            cells.append(bg << 4 | fg)
            pos += 1
        rows.append("".join(chars)[:COLUMNS].ljust(COLUMNS))
        cells += [0x07] * (COLUMNS - len(cells))
        attrs.append(cells[:COLUMNS])
    while len(rows) < ROWS:
        rows.append(" " * COLUMNS)
        attrs.append([0x07] * COLUMNS)
    return Screen(rows, attrs, cursor)


def drive(words, redirect="", timed=False):
    """A script line that runs the driver with the words, leaving its
    process id in $DIR/pid and its exit code in $DIR/code. timed: the run's
    sounds are measured, so it runs with real-time priority (see
    harness.realtime)."""
    exe = " ".join(realtime([]) if timed else []) + ' "$DRV"'
    return (f"sh -c 'echo $$ > \"$DIR/pid\"; exec {exe.strip()} \"$@\"' drv {words} {redirect}; "
            'echo $? > "$DIR/code"')


# The system calls a process sleeps in while it waits in poll().
_POLL_CALLS = {"7", "271"}


class Terminal:
    """One run of a shell script in a fresh 80 x 25 tmux window.

    The script runs with `$DRV` naming the driver program and `$DIR` a
    private directory for its files; QTOOLS_SCREEN_DUMP is $DIR/screen.
    """

    def __init__(self, script, env=None):
        need_tmux()
        self.dir = tempfile.mkdtemp(prefix="qtools-term-")
        self.socket = f"qtools-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\n")
        runner = os.path.join(self.dir, "run.sh")
        full_env = {"DRV": program("biosdrv"), "DIR": self.dir,
                    "QTOOLS_SCREEN_DUMP": os.path.join(self.dir, "screen"),
                    "QTOOLS_SPEAKER": "off"}
        full_env.update(env or {})
        with open(runner, "w") as f:
            for k, v in full_env.items():
                f.write(f"export {k}={shlex.quote(v.replace('$DIR', self.dir))}\n")
            f.write('echo $$ > "$DIR/shpid"\n' + script + "\nexec sleep 3600\n")
        self.tmux("-f", conf, "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                  "-s", "t", "sh " + shlex.quote(runner))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              check=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def path(self, name):
        return os.path.join(self.dir, name)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def tty(self):
        return self.tmux("display", "-p", "-t", "t", "#{pane_tty}").strip()

    def stty(self):
        return subprocess.run(["stty", "-g", "-F", self.tty()], capture_output=True, text=True,
                              check=True).stdout.strip()

    def shown(self):
        """What the terminal shows, with its cursor."""
        text = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "t")
        x, y = self.tmux("display", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").split()
        return parse_capture(text, (int(y), int(x)))

    def model(self):
        return read_dump(self.path("screen"))

    def settled(self, check=lambda s: True, what="the screen"):
        """Waits until the terminal shows the model cell for cell and the
        model passes check; returns the model."""
        def ready():
            model = self.model()
            if model is None or not check(model):
                return None
            return model if self.shown() == model else None
        try:
            return wait_for(ready, what)
        except AssertionError:
            raise AssertionError(f"gave up waiting for {what}\nmodel:\n{self.model()}\n"
                                 f"terminal:\n{self.shown()}") from None

    def file(self, name, check=lambda text: bool(text)):
        """Waits until the file exists and check passes on its text."""
        def ready():
            try:
                with open(self.path(name), encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            return text if check(text) else None
        return wait_for(ready, f"{name} to be written")

    def pid(self):
        return int(self.file("pid", lambda t: t.endswith("\n")).strip())

    def raw_mode(self):
        """Waits until the keyboard has put the terminal in raw mode."""
        def raw():
            a = subprocess.run(["stty", "-a", "-F", self.tty()], capture_output=True, text=True)
            return "-icanon" in a.stdout.split()
        wait_for(raw, "raw mode")

    def blocked_on_key(self, calls=None):
        """Waits until the driver sleeps in its key wait, so that a key typed
        now is the answer to that wait and not one typed ahead."""
        pid = self.pid()
        calls = calls or _POLL_CALLS

        def sleeping():
            try:
                with open(f"/proc/{pid}/syscall") as f:
                    fields = f.read().split()
                # The key wait polls the terminal and the break descriptor;
                # the display's one-time cursor query polls the terminal
                # alone, and a key sent then would arrive before raw mode.
                if fields[0] == "7":
                    return "7" in calls and int(fields[2], 16) == 2
                return fields[0] in calls
            except PermissionError:
                with open(f"/proc/{pid}/wchan") as f:
                    return "poll" in f.read()
            except (FileNotFoundError, IndexError):
                return False
        wait_for(sleeping, "the key wait")

    def exit_code(self):
        return int(self.file("code", lambda t: t.endswith("\n")).strip())
