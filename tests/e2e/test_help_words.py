"""The words users type to learn about a tool: --help, /? and --version.

Each must show what the tool's own help shows, or one version line, with
exit code 0, and touch nothing on the drive: before these words were read
first, qtoday --help created a marker file called --help."""
import os
import re
import unittest

from harness import Drive, run

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# The tool, the words that already showed its help, and its --version line
# without the package version.
TOOLS = [
    ("qflag", [], b"QFLAG 1.0"),
    ("qstamp", [], b"QSTAMP 1.2"),
    ("qspace", ["/H"], b"QSPACE 1.6"),
    ("qtoday", ["/H"], b"QTODAY 1.0"),
]

# Ways of asking for help: as the first word, as a switch in the first word,
# as a later switch word, after other switches.
HELP_WORDS = [
    ["--help"],
    ["/?"],
    ["X.DAT/?"],
    ["*.*", "/T", "/?"],
    ["--help", "/T"],
]


def package_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(qtools VERSION ([0-9.]+)", f.read()).group(1)


def snapshot(root):
    """Every name under root with its size, times and extended attributes."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            attrs = {a: os.getxattr(p, a) for a in os.listxattr(p)}
            seen[os.path.relpath(p, root)] = (st.st_size, st.st_mtime_ns, st.st_mode, attrs)
    return seen


class HelpWords(unittest.TestCase):
    def drive(self):
        d = Drive({"A.TXT": "a", "QTODAY.DAT": "", "SUB/B.TXT": "b"})
        self.addCleanup(d.cleanup)
        os.setxattr(d.path("A.TXT"), "user.DOSATTRIB", b"0x20")
        os.utime(d.path("QTODAY.DAT"), (86400 * 400, 86400 * 400))
        return d

    def test_help_words_show_the_tools_help_and_change_nothing(self):
        for tool, reference, _ in TOOLS:
            d = self.drive()
            before = snapshot(d.root)
            expected = run(tool, *reference, cwd=d.root)
            self.assertEqual(expected.code, 0)
            self.assertGreater(len(expected.out), 200)
            for words in HELP_WORDS:
                with self.subTest(tool=tool, words=words):
                    r = run(tool, *words, cwd=d.root)
                    self.assertEqual(r.code, 0)
                    self.assertEqual(r.out, expected.out)
                    self.assertEqual(r.err, b"")
                    self.assertEqual(snapshot(d.root), before)

    def test_version_is_one_line_with_the_package_version(self):
        line_end = f" (qtools {package_version()})\r\n".encode()
        for tool, _, name_version in TOOLS:
            d = self.drive()
            before = snapshot(d.root)
            for words in (["--version"], ["--version", "/T"]):
                with self.subTest(tool=tool, words=words):
                    r = run(tool, *words, cwd=d.root)
                    self.assertEqual((r.code, r.out, r.err), (0, name_version + line_end, b""))
                    self.assertEqual(snapshot(d.root), before)

    def test_only_the_exact_words_count(self):
        # A name that merely begins like the words is still a name: qtoday
        # marks it as the task's file, as it would any other.
        d = self.drive()
        r = run("qtoday", "--helpme", cwd=d.root)
        self.assertEqual(r.code, 1)
        self.assertTrue(os.path.exists(d.path("--HELPM")) or os.path.exists(d.path("--helpme")),
                        sorted(os.listdir(d.root)))

    def test_changelog_names_the_package_version(self):
        with open(os.path.join(ROOT, "debian", "changelog")) as f:
            first = f.readline()
        self.assertRegex(first, r"^qtools \(" + re.escape(package_version()) + r"\) ")


if __name__ == "__main__":
    unittest.main()
