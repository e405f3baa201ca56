"""A walk read ahead on many threads shows what a walk on one thread shows.

Each case builds the same tree twice and walks one copy with QTOOLS_THREADS=1
and the other with many threads. The test pause (QTOOLS_TEST_PAUSE) runs a
command where the program is about to list a directory, after the threads
have read ahead whatever they would have by then; the command changes the
tree there, so every race between a thread's read and the program's arrival
is run on purpose rather than hoped for. Both walks run as an unprivileged
user, so that a directory made unreadable is unreadable to them.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness

NOBODY = 65534
THREADS = "8"

# Changes made when the walk is about to list C:\D01 (the first directory of
# the second level), to directories the threads have read ahead by then.
CHANGES = [
    ("files and directories created",
     "touch D03/NEW1.TXT D03/another_long_name.txt && mkdir D04/NEWDIR && touch D04/NEWDIR/IN.TXT"),
    ("files and directories removed",
     "rm D03/F2.TXT D03/long_file_name_3.dat && rm -r D05/SUB1"),
    ("renamed", "mv D06/F1.TXT D06/RENAMED.TXT && mv D07/SUB0 D07/SUBX && mv D08 D08GONE"),
    ("made unreadable", "chmod 000 D09 && chmod 000 D10/SUB1"),
    ("made listable but not searchable", "chmod 644 D13 && chmod 644 D12/SUB0"),
    ("replaced by another directory",
     "mv D11 D11OLD && mkdir D11 && touch D11/OTHER.TXT && mkdir D11/SUB0"),
]


def build(root):
    for d in range(14):
        top = os.path.join(root, f"D{d:02d}")
        for s in range(2):
            os.makedirs(os.path.join(top, f"SUB{s}"))
            for f in range(3):
                open(os.path.join(top, f"SUB{s}", f"F{f}.TXT"), "w").close()
        for f in range(5):
            with open(os.path.join(top, f"F{f}.TXT"), "w") as out:
                out.write("x" * f)
            open(os.path.join(top, f"long_file_name_{f}.dat"), "w").close()
    for dirpath, dirnames, filenames in os.walk(root):
        for n in [dirpath] + [os.path.join(dirpath, x) for x in filenames]:
            os.chown(n, NOBODY, NOBODY)
            os.utime(n, (1700000000, 1700000000))


def walk(root, threads, pause, *words, counts=False, at="C:\\D01", program="qflag"):
    env = dict(os.environ, QTOOLS_THREADS=threads, QTOOLS_TEXT="unix", QTOOLS_SPEAKER="off",
               QTOOLS_DRIVES=f"C={root}", TZ="UTC")
    if pause:
        env["QTOOLS_TEST_PAUSE"] = (f'[ "$QTOOLS_TEST_DIR" = "{at}" ] && cd {root} && '
                                    f'{{ {pause}; }} ; true')
    if counts:
        env["QTOOLS_TEST_PAUSE_COUNTS"] = "1"
    argv = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
            harness.program(program), *words]
    p = subprocess.run(argv, cwd=root, env=env, capture_output=True, timeout=60)
    # A message names the host directory, which differs between the two copies.
    return p.returncode, p.stdout, p.stderr.replace(root.encode(), b"ROOT")


class Tree:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qtools-ahead-")
        os.chown(self.root, NOBODY, NOBODY)
        build(self.root)

    def dump(self):
        """Every name with its stored attribute, to compare trees after a change."""
        p = subprocess.run(["getfattr", "-R", "-d", "-m", "user.DOSATTRIB", "--absolute-names",
                            "."], cwd=self.root, capture_output=True)
        return p.stdout

    def cleanup(self):
        subprocess.run(["chmod", "-R", "u+rwx", self.root])
        shutil.rmtree(self.root, ignore_errors=True)


def build_large(root, files=3000):
    """One directory far larger than the window its entries are read ahead
    in: 8.3 names and long ones, hidden, system and read-only files, a
    subdirectory, a link and a pipe (which a find never shows)."""
    big = os.path.join(root, "BIG")
    os.makedirs(os.path.join(big, "SUBDIR"))
    for i in range(files):
        name = f"F{i:05d}.DAT" if i % 3 else f"a_long_name_{i:05d}.text"
        path = os.path.join(big, name)
        with open(path, "w") as out:
            out.write("x" * (i % 7))
        if i % 11 == 0:
            os.setxattr(path, "user.DOSATTRIB", b"0x2" if i % 2 else b"0x24")
        if i % 13 == 0:
            os.chmod(path, 0o444)
    os.symlink("F00001.DAT", os.path.join(big, "LINK.DAT"))
    os.mkfifo(os.path.join(big, "PIPE.DAT"))
    for dirpath, dirnames, filenames in os.walk(root):
        for n in [dirpath] + [os.path.join(dirpath, x) for x in filenames]:
            os.chown(n, NOBODY, NOBODY, follow_symlinks=False)
            os.utime(n, (1700000000, 1700000000), follow_symlinks=False)


def stamps(root):
    """Every file's modification time, to compare trees after a re-dating."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        for n in sorted(filenames):
            st = os.lstat(os.path.join(dirpath, n))
            out.append((os.path.relpath(os.path.join(dirpath, n), root), int(st.st_mtime)))
    return sorted(out)


class LargeDirectoryTest(unittest.TestCase):
    """The entries of a large directory are read ahead in runs while the
    program lists it: the listing, a change walk and a re-dating show and
    leave what they do on one thread."""

    def tree(self):
        root = tempfile.mkdtemp(prefix="qtools-large-")
        os.chown(root, NOBODY, NOBODY)
        build_large(root)
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        return root

    def test_one_thread_and_many_agree(self):
        jobs = [
            ("qflag", ["BIG\\*.*"], None),
            ("qflag", ["*.*", "/S"], None),
            ("qflag", ["BIG\\*.DAT", "/AY"], Tree.dump),
            ("qstamp", ["BIG\\*.*", "/N:03-04-96", "/I:10:20"], stamps),
        ]
        for program, words, after in jobs:
            with self.subTest(program=program, words=words):
                one, many = self.tree(), self.tree()
                a = walk(one, "1", None, *words, program=program)
                b = walk(many, THREADS, None, *words, program=program)
                self.assertEqual(a, b)
                self.assertEqual(a[0], 0, a[2])
                if after is Tree.dump:
                    dump = lambda r: subprocess.run(
                        ["getfattr", "-R", "-d", "-m", "user.DOSATTRIB", "."], cwd=r,
                        capture_output=True).stdout
                    self.assertEqual(dump(one), dump(many))
                elif after:
                    self.assertEqual(after(one), after(many))

    def test_one_name_in_a_large_directory_starts_no_thread(self):
        # A search that describes one entry (a file named in full, qtoday's
        # marker) reads that entry itself: no thread is made to read ahead
        # of it, as strace counts the clones against a run on one thread
        # (a sanitizer's runtime may make threads of its own once the
        # program makes one). A search of two entries makes them, so the
        # count sees threads where there are any.
        if shutil.which("strace") is None:
            self.fail("strace is not installed (.ci/packages/base.txt lists it)")

        def clones(program, words, threads):
            root = self.tree()
            trace = os.path.join(root, "trace")
            env = dict(os.environ, QTOOLS_THREADS=threads, QTOOLS_DRIVES=f"C={root}", TZ="UTC")
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            p = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=clone,clone3",
                                harness.program(program), *words],
                               cwd=root, env=env, capture_output=True, timeout=60)
            with open(trace) as f:
                # A clone another thread's call interrupted is shown
                # unfinished, then resumed with its result.
                made = [line for line in f if re.search(
                    r"(clone3?\(|<\.\.\. clone3? resumed>).*= [1-9][0-9]*$", line)]
            return p.returncode, len(made)

        # qtoday's marker is dated long ago: it answers 1, not done today.
        for program, words, code, threads in [
                ("qflag", ["BIG\\F00001.DAT"], 0, False),
                ("qtoday", ["BIG\\F00002.DAT"], 1, False),
                ("qflag", ["BIG\\F0000?.DAT"], 0, True)]:
            with self.subTest(program=program, words=words):
                one_code, on_one = clones(program, words, "1")
                many_code, on_many = clones(program, words, THREADS)
                self.assertEqual((one_code, many_code), (code, code))
                if threads:
                    self.assertGreaterEqual(on_many - on_one, int(THREADS) - 1)
                else:
                    self.assertEqual(on_many, on_one)


class ReadAheadTest(unittest.TestCase):
    def pair(self):
        one, many = Tree(), Tree()
        self.addCleanup(one.cleanup)
        self.addCleanup(many.cleanup)
        return one, many

    def test_changes_between_read_ahead_and_arrival(self):
        for what, pause in CHANGES:
            for words in (["*.*", "/S"], ["*.TXT", "/S/AY"]):
                with self.subTest(what, words=words):
                    one, many = self.pair()
                    a = walk(one.root, "1", pause, *words)
                    b = walk(many.root, THREADS, pause, *words)
                    self.assertEqual(a, b)
                    self.assertEqual(one.dump(), many.dump())
                    self.assertEqual(a[0], 0)

    def test_changes_above_a_level_walked_later(self):
        # The walk lists the first level, then the second: when it is about
        # to list C:\D12\SUB0 the directories of the first level have long
        # left the listings kept, and the ways down to D13's subdirectories
        # are looked up in what was kept of D13. The changes made there must
        # be seen all the same.
        for what, pause, shown, gone in [
                ("renamed", "mv D13/SUB0 D13/SUBX", "C:\\D13\\SUB1\\F0.TXT", "C:\\D13\\SUB0\\"),
                ("replaced by another directory",
                 "mv D13/SUB1 D13/OLD && mkdir D13/SUB1 && touch D13/SUB1/OTHER.TXT",
                 "C:\\D13\\SUB1\\OTHER.TXT", "C:\\D13\\SUB1\\F0.TXT"),
                ("made unreadable", "chmod 000 D13/SUB1", "C:\\D13\\SUB0\\F0.TXT",
                 "C:\\D13\\SUB1\\F0.TXT")]:
            with self.subTest(what):
                one, many = self.pair()
                a = walk(one.root, "1", pause, "*.*", "/S", at="C:\\D12\\SUB0")
                b = walk(many.root, THREADS, pause, "*.*", "/S", at="C:\\D12\\SUB0")
                self.assertEqual(a, b)
                self.assertEqual(a[0], 0)
                self.assertIn(shown, a[1].decode())
                self.assertNotIn(gone, a[1].decode())

    def test_each_directory_read_once_on_one_thread(self):
        # A walk level by level comes back to every directory of the level
        # above to go down into its subdirectories: it finds them without
        # reading that directory again.
        tree = Tree()
        self.addCleanup(tree.cleanup)
        if shutil.which("strace") is None:
            self.fail("strace is not installed (.ci/packages/base.txt lists it)")
        trace = os.path.join(tree.root, "trace")
        env = dict(os.environ, QTOOLS_THREADS="1", QTOOLS_DRIVES=f"C={tree.root}", TZ="UTC")
        # LeakSanitizer cannot run under ptrace: a sanitizer build checks for
        # leaks in every other test, not in this traced one.
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        p = subprocess.run(["strace", "-qq", "-o", trace, "-e", "trace=getdents64",
                            harness.program("qflag"), "*.*", "/S"],
                           cwd=tree.root, env=env, capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(trace) as f:
            reads = [line for line in f if line.startswith("getdents64(") and
                     not line.rstrip().endswith("= 0")]
        dirs = sum(1 for _ in os.walk(tree.root))
        self.assertEqual(len(reads), dirs)

    def test_unreadable_directory_reported_once_when_reached(self):
        one, many = self.pair()
        a = walk(one.root, "1", "chmod 000 D09", "*.*", "/S")
        b = walk(many.root, THREADS, "chmod 000 D09", "*.*", "/S")
        self.assertEqual(a, b)
        self.assertEqual(b[2].count(b"cannot read directory"), 1, b[2])

    def test_attribute_stored_after_the_read_is_seen_once_the_read_is_old(self):
        # A file's attribute changes without its directory changing: what
        # was read ahead is not trusted once it is older than a find record.
        one, many = self.pair()
        pause = "setfattr -n user.DOSATTRIB -v '\"0x2\"' D02/F0.TXT D02/SUB0/F1.TXT && sleep 0.2"
        a = walk(one.root, "1", pause, "*.*", "/S", counts=True)
        b = walk(many.root, THREADS, pause, "*.*", "/S", counts=True)
        self.assertEqual(a, b)
        self.assertRegex(a[1], rb"D02\\SUB0\\F1\.TXT +0 +HIDDEN")

    def test_thread_counts(self):
        tree = Tree()
        self.addCleanup(tree.cleanup)
        base = walk(tree.root, "1", None, "*.*", "/S")
        for n in ("2", "3", "16", "64"):
            with self.subTest(n):
                self.assertEqual(walk(tree.root, n, None, "*.*", "/S"), base)
        for bad in ("0", "65", "-1", "4x", "", " 4"):
            with self.subTest(bad=bad):
                code, out, err = walk(tree.root, bad, None, "*.*", "/S")
                self.assertEqual((code, out), (2, b""))
                self.assertIn(b"QTOOLS_THREADS", err)

    def test_signal_during_a_threaded_walk(self):
        # The pause sends the signal while threads are reading ahead; the
        # program ends at its next call with the pool stopped.
        tree = Tree()
        self.addCleanup(tree.cleanup)
        # SIGINT is held off while a command runs (system() ignores it), so
        # the pause sends the other two signals that end a run.
        for sig, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(sig=sig):
                p = walk(tree.root, THREADS, f"kill -{int(sig)} $PPID", "*.*", "/S")
                self.assertEqual(p[0], code, p[2])
                out = p[1].decode()
                self.assertNotIn("D13", out)


if __name__ == "__main__":
    unittest.main()
