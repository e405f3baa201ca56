"""Runs the DOS build's .COM programs in DOSBox, headless, on drives made of
host directories, and reads back what they printed, their exit codes
(ERRORLEVEL) and, through our resident key feeder, the screens they showed
while they waited for keys.

Each session is one DOSBox of its own: a private configuration (cycles=max,
no sound, SDL's dummy drivers), a private HOME so DOSBox writes nothing of
the user's, and a batch file that runs the steps and writes a last file
that says it got to its end. A DOSBox that is missing, fails or hangs past
the timeout fails the test: it never skips it.
"""
import os
import shutil
import subprocess
import tempfile

from harness import BUILD, faketime_env

DOS_BUILD = os.environ.get("QTOOLS_DOS_BUILD") or os.path.join(BUILD, "dos")
TIMEOUT = 120  # seconds for one session; a run takes about one
PROGRAMS = ("QFLAG.COM", "QSTAMP.COM", "QSPACE.COM", "QTODAY.COM", "KEYFEED.COM", "FMTCHECK.COM")

# Drive letters inside DOSBox: C: is the drive under test; the programs and
# the session's own files (batch, keys, outputs) live on drives of their
# own, so the tree under test holds exactly what the Linux run sees.
PROGRAM_DRIVE, SESSION_DRIVE = "Y", "X"

CONFIG = """\
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
core=auto
cputype=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[ipx]
ipx=false
[autoexec]
{autoexec}
"""


class DosBoxError(AssertionError):
    """DOSBox could not run a session: a failure, never a skip."""


def need_dosbox():
    if shutil.which("dosbox") is None:
        raise DosBoxError("dosbox is not installed (it is listed in .ci/packages/dosbox.txt)")
    for name in PROGRAMS:
        if not os.path.exists(os.path.join(DOS_BUILD, name)):
            raise DosBoxError(f"{DOS_BUILD}/{name} is not built (the host build makes it)")


def dos_path(rel):
    """A relative host path as DOS names it from the drive's root."""
    return "\\" + rel.replace("/", "\\").upper().strip("\\") if rel else "\\"


def errorlevel_lines(n, target):
    """Batch lines that write the ERRORLEVEL, 0 to 255, into target. IF
    ERRORLEVEL k is true for the code k and every code above it, so the
    first test that holds, from 255 down, names the code."""
    label = f"E{n}"
    lines = [f"IF ERRORLEVEL {value} GOTO {label}_{value}" for value in range(255, -1, -1)]
    for value in range(255, -1, -1):
        lines += [f":{label}_{value}", f"ECHO {value}>{target}", f"GOTO {label}_DONE"]
    lines.append(f":{label}_DONE")
    return lines


class Step:
    """One program run: the program (qflag, ...), its words, the directory
    of the drive to run it in, and the keys the feeder hands its waits."""

    def __init__(self, tool, words, cwd="", keys=(), before=()):
        self.tool = tool
        self.words = list(words)
        self.cwd = cwd
        self.keys = list(keys)
        # Batch lines run ahead of the feeder and the program, and their
        # ends after the exit code is read.
        self.before = [b for b, a in before]
        self.after = [a for b, a in before]


class StepResult:
    def __init__(self, code, out, screens):
        self.code = code
        self.out = out
        self.screens = screens


class Screen:
    """A snapshot of the text screen: tag ('W' at a wait, 'E' at a wait
    with no key left, 'X' at exit), cursor, rows of characters and
    attributes."""

    def __init__(self, tag, cursor, cells):
        self.tag = tag
        self.cursor = cursor
        self.rows = [bytes(cells[r * 160:(r + 1) * 160:2]).decode("cp437") for r in range(25)]
        self.attributes = [list(cells[r * 160 + 1:(r + 1) * 160:2]) for r in range(25)]

    def text(self):
        return [r.rstrip() for r in self.rows]

    def visible_attributes(self):
        # A blank shows its background only; its foreground cannot be seen.
        return [[(a & 0xF0) if ch == " " else a for ch, a in zip(row, attrs)]
                for row, attrs in zip(self.rows, self.attributes)]

    def __repr__(self):
        return "\n".join([f"{self.tag} cursor {self.cursor}"] + self.text())


def read_screens(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    screens = []
    for at in range(0, len(data) - 4007, 4008):
        head = data[at:at + 8]
        screens.append(Screen(chr(head[2]), (head[5], head[4]), data[at + 8:at + 4008]))
    return screens


def key_records(keys):
    """The feeder's records: (kind, count, character, scan) a key."""
    out = bytearray()
    for key in keys:
        kind, count, char, scan = key
        out += bytes([ord(kind), count, char, scan])
    return bytes(out)


def free_memory_kb():
    """The conventional memory a program finds free with the feeder loaded,
    in KiB, as DOSBox's MEM reports it."""
    root = tempfile.mkdtemp(prefix="qtools-dosbox-mem-")
    try:
        out = os.path.join(root, "MEM.TXT")
        run_session(root, [Step("qtoday", ["/T"], before=[(f"MEM >C:\\MEM.TXT", "")])])
        with open(out, encoding="cp437") as f:
            for line in f:
                if "free conventional memory" in line:
                    return int(line.split()[0])
        raise DosBoxError("MEM did not report the free conventional memory")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run_session(drive_root, steps, size=None, env=None, faketime=None):
    """Runs the steps one after another in one DOSBox on drive C: at
    drive_root. size: the figures DOSBox's disk free answers for C: (bytes a
    sector, sectors a cluster, total clusters, free clusters)."""
    need_dosbox()
    work = tempfile.mkdtemp(prefix="qtools-dosbox-")
    try:
        session = os.path.join(work, "session")
        home = os.path.join(work, "home")
        os.makedirs(session)
        os.makedirs(home)
        bat = ["@ECHO OFF"]
        for n, step in enumerate(steps):
            out = f"{SESSION_DRIVE}:\\OUT{n}.TXT"
            bat += ["C:", f"CD {dos_path(step.cwd)}"] + step.before + ["CLS"]
            with open(os.path.join(session, f"KEYS{n}.BIN"), "wb") as f:
                f.write(key_records(step.keys))
            bat.append(f"{PROGRAM_DRIVE}:\\KEYFEED.COM {SESSION_DRIVE}:\\KEYS{n}.BIN "
                       f"{SESSION_DRIVE}:\\SCREEN{n}.BIN")
            command = f"{PROGRAM_DRIVE}:\\{step.tool.upper()}.COM {' '.join(step.words)}".rstrip()
            # Output to the screen when the step has keys, as a user at
            # the prompt sees it; otherwise redirected, as a batch file
            # captures it.
            bat.append(command if step.keys else f"{command} >{out}")
            bat += errorlevel_lines(n, f"{SESSION_DRIVE}:\\CODE{n}.TXT")
            bat += step.after
        bat += [f"ECHO done>{SESSION_DRIVE}:\\DONE.TXT", "EXIT"]
        with open(os.path.join(session, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("\n".join(bat) + "\n")
        mount_c = f"MOUNT C \"{drive_root}\""
        if size is not None:
            mount_c += " -size " + ",".join(str(v) for v in size)
        autoexec = "\n".join([
            "@ECHO OFF",
            mount_c,
            f"MOUNT {PROGRAM_DRIVE} \"{DOS_BUILD}\"",
            f"MOUNT {SESSION_DRIVE} \"{session}\"",
            f"{SESSION_DRIVE}:\\RUN.BAT",
        ])
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONFIG.format(autoexec=autoexec))
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
        full_env.update({"HOME": home, "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
                         "TZ": "UTC"})
        full_env.pop("DISPLAY", None)
        full_env.update(env or {})
        argv = ["dosbox", "-conf", conf, "-exit"]
        if faketime is not None:
            full_env.update(faketime_env(faketime))
            full_env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        try:
            p = subprocess.run(argv, env=full_env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=TIMEOUT, cwd=work)
        except subprocess.TimeoutExpired as e:
            raise DosBoxError(f"DOSBox did not finish within {TIMEOUT} s\n{e.stdout!r}") from None
        if not os.path.exists(os.path.join(session, "DONE.TXT")):
            raise DosBoxError(f"DOSBox stopped before the end of its batch file (exit {p.returncode})"
                              f"\n{p.stdout.decode(errors='replace')}"
                              f"\n{p.stderr.decode(errors='replace')}")
        results = []
        for n, step in enumerate(steps):
            with open(os.path.join(session, f"CODE{n}.TXT")) as f:
                code = int(f.read().strip())
            out = b""
            if not step.keys:
                with open(os.path.join(session, f"OUT{n}.TXT"), "rb") as f:
                    out = f.read()
            results.append(StepResult(code, out, read_screens(os.path.join(session, f"SCREEN{n}.BIN"))))
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)
