"""The manual pages: clean for Debian's mandoc, true to the tools' help and
version, and installed under share/man."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD, run

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAN = os.path.join(ROOT, "man")
PAGES = ["qflag.1", "qstamp.1", "qspace.1", "qtoday.1", "qtools.7"]

# Each tool and the words that show its help on standard output.
TOOLS = [("qflag", []), ("qstamp", []), ("qspace", ["/H"]), ("qtoday", ["/H"])]


def mandoc(*args):
    if shutil.which("mandoc") is None:
        raise AssertionError("mandoc is not installed (.ci/packages/linuxhome.txt lists it)")
    return subprocess.run(["mandoc", *args], capture_output=True, text=True)


def section(page, name):
    """The text of one section of a rendered page, overstrikes removed."""
    text = re.sub(".\b", "", mandoc("-Tascii", "-Owidth=200", os.path.join(MAN, page)).stdout)
    m = re.search(rf"^{name}\n(.*?)(?=^[A-Z][A-Z ]+\n)", text, re.S | re.M)
    return m.group(1) if m else ""


class ManualPages(unittest.TestCase):
    def test_lint_is_silent(self):
        for page in PAGES:
            with self.subTest(page=page):
                r = mandoc("-Tlint", "-Wall", os.path.join(MAN, page))
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_synopsis_names_every_switch_of_the_help(self):
        for tool, words in TOOLS:
            with self.subTest(tool=tool):
                help_text = run(tool, *words).text
                switches = set(re.findall(r"(?<![\w/])/[A-Z]{1,2}", help_text))
                self.assertGreater(len(switches), 3, help_text)
                synopsis = section(tool + ".1", "SYNOPSIS")
                for switch in ("--help", "--version", "/?"):
                    self.assertIn(switch, synopsis)
                missing = sorted(s for s in switches if s not in synopsis)
                self.assertEqual(missing, [], synopsis)

    def test_tool_pages_have_the_sections_users_look_for(self):
        wanted = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "EXIT STATUS", "ENVIRONMENT",
                  "FILES", "EXAMPLES", "SEE ALSO"]
        for tool, _ in TOOLS:
            with self.subTest(tool=tool):
                with open(os.path.join(MAN, tool + ".1")) as f:
                    headings = re.findall(r"^\.SH (.+)$", f.read(), re.M)
                self.assertEqual([h for h in headings if h in wanted], wanted)
                examples = section(tool + ".1", "EXAMPLES")
                self.assertRegex(examples, r"[A-Z]{5,6} ", "a batch file line")
                self.assertRegex(examples, re.compile(r"^\s+[0-9*]+ [0-9*]+ [0-9*]+ \* [0-9*-]+ ", re.M),
                                 "a crontab line")

    def test_title_lines_name_the_package_version(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(qtools VERSION ([0-9.]+)", f.read()).group(1)
        for page in PAGES:
            with self.subTest(page=page):
                with open(os.path.join(MAN, page)) as f:
                    self.assertIn(f'"qtools {version}"', f.readline())

    def test_install_puts_them_under_share_man(self):
        prefix = tempfile.mkdtemp(prefix="qtools-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)
        for page in PAGES:
            installed = os.path.join(prefix, "share", "man", "man" + page[-1], page)
            with self.subTest(page=page):
                with open(installed, "rb") as a, open(os.path.join(MAN, page), "rb") as b:
                    self.assertEqual(a.read(), b.read())
        for tool, _ in TOOLS:
            self.assertTrue(os.access(os.path.join(prefix, "bin", tool), os.X_OK))


if __name__ == "__main__":
    unittest.main()
