"""One table of files and commands for every attribute store: the tools run
it on the store under test and on a reference drive, and must print the
same and leave the same bits.

The reference for a mounted filesystem is a host drive on this machine's
temporary directory, whose attributes are kept in user.DOSATTRIB (the
store every other test checks against Samba), given the same starting
bits; for vfat it is also the image drive on a copy of the same image.
"""
import os
import shlex

from harness import Drive, run

ARCHIVE, READONLY, HIDDEN, SYSTEM = 0x20, 0x01, 0x02, 0x04
DOS_BITS = 0x27

# host path -> (content, starting DOS bits); a path ending in "/" a directory.
FILES = {
    "SUB/": (None, 0),
    "SUB/DEEP/": (None, 0),
    "README.TXT": ("hello", HIDDEN | ARCHIVE),
    "NOTES.DOC": ("abc", ARCHIVE),
    "PLAIN.TXT": ("plain", 0),
    "SUB/INNER.DAT": ("1234567", 0),
    # ntfs-3g shows a system file of 0 or 1 bytes as a FIFO or a socket (as
    # Interix kept them): this one is longer.
    "SUB/SYS.COM": ("sys", READONLY | SYSTEM | ARCHIVE),
    "SUB/DEEP/LOG.TXT": ("x" * 300, HIDDEN | SYSTEM | ARCHIVE),
}
ENV = {"TZ": "UTC", "QTOOLS_SPEAKER": "off"}

# Each command runs on drive C: in order: listing, selections, changes, the
# stamp tool's selection by archive and its re-dating, a marker created.
COMMANDS = [
    ("qflag", "C:\\*.*", "/S"),
    ("qflag", "C:\\*.*", "/S", "/SH"),
    ("qflag", "C:\\*.*", "/S", "/SR", "/SS"),
    ("qflag", "C:\\*.*", "/S", "/HY", "/AN"),
    ("qflag", "C:\\SUB\\*.*", "/RY", "/SY"),
    ("qflag", "C:\\*.*", "/S", "/SR", "/RN"),
    ("qflag", "C:\\*.*", "/S", "/SA"),
    ("qstamp", "C:\\SUB\\*.*", "/N:03-04-05", "/I:06:07"),
    ("qflag", "C:\\SUB\\*.*", "/AY", "/HN"),
    ("qstamp", "C:\\*.*", "/A", "/N:12-25-99", "/I:23:58"),
    ("qflag", "C:\\PLAIN.TXT", "/RY", "/HY", "/SY"),
    ("qflag", "C:\\PLAIN.TXT", "/RN", "/HN", "/SN", "/AN"),
    ("qflag", "C:\\*.*", "/S"),
    ("qtoday", "C:\\DONE.DAT"),
    ("qtoday", "C:\\DONE.DAT"),
    ("qflag", "C:\\*.*", "/S"),
]


def in_any_order(out):
    """The output with each directory's lines sorted: a host drive lists in
    the order the host reads the directory, an image drive in entry order."""
    blocks, block = [], []
    for line in out.decode("cp437").split("\r\n"):
        if line.startswith("===>") or not line.startswith("C:"):
            blocks.append("".join(sorted(block)))
            blocks.append(line)
            block = []
        else:
            block.append(line + "\n")
    blocks.append("".join(sorted(block)))
    return "\n".join(blocks)


def command_line(i, argv, drive="/run/mnt", prefix=""):
    """A guest shell line that runs one command and keeps its output, error
    output and exit code as $OUT/i.out, i.err, i.rc."""
    words = " ".join(shlex.quote(w) for w in argv[1:])
    return (f'set +e; {prefix}env TZ=UTC QTOOLS_SPEAKER=off QTOOLS_DRIVES=C={drive} '
            f'"$QTOOLS_BUILD/{argv[0]}" {words} </dev/null >$OUT/{i}.out 2>$OUT/{i}.err; '
            f'echo $? >$OUT/{i}.rc; set -e')


def guest_commands(commands=COMMANDS, drive="/run/mnt", first=0):
    """The table as guest shell lines, their results numbered from first."""
    return "\n".join(command_line(first + i, argv, drive)
                     for i, argv in enumerate(commands)) + "\n"


def reference_drive(case):
    """A host drive holding FILES with their bits in user.DOSATTRIB."""
    drive = Drive()
    case.addCleanup(drive.cleanup)
    for rel, (content, bits) in FILES.items():
        path = drive.add(rel, content if content is not None else b"")
        if bits:
            os.setxattr(path, "user.DOSATTRIB", b"0x%x" % bits)
    return drive


def check_same_runs(case, outputs, reference_root, commands=COMMANDS):
    """outputs(i) -> (stdout bytes, exit code, stderr text) of command i on
    the store under test; each must equal the reference drive's run."""
    for i, argv in enumerate(commands):
        with case.subTest(" ".join(argv)):
            want = run(argv[0], *argv[1:], drives={"C": reference_root}, env=ENV)
            out, code, err = outputs(i)
            case.assertEqual(in_any_order(out), in_any_order(want.out), err)
            case.assertEqual(code, want.code, err)


def redated(bits):
    """host path -> (DOS bits, mtime) with the mtime kept only where the
    stamp tool set one (the table's dates are all before 2010); the others
    are the moments each copy was made."""
    return {rel: (b, t if t < 1262304000 else None) for rel, (b, t) in bits.items()}


def reference_bits(root):
    """host path -> (DOS bits, mtime) on the reference drive after the runs,
    as the machine reads user.DOSATTRIB and the mode."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in filenames:
            path = os.path.join(dirpath, n)
            try:
                bits = int(os.getxattr(path, "user.DOSATTRIB").rstrip(b"\0"), 16)
            except OSError:
                bits = 0
            st = os.stat(path)
            if not st.st_mode & 0o200:
                bits |= READONLY
            out[os.path.relpath(path, root)] = (bits & DOS_BITS, int(st.st_mtime))
    return out
