"""qflag on FAT images: what mtools set, qflag lists; what qflag sets,
mattrib shows; fsck.fat finds nothing wrong after every change."""
import os
import unittest

from fatimages import KINDS, Image
from harness import run
from test_qflag import ARCHIVE, HIDDEN, READONLY, SYSTEM, line, summary

FILES = {
    "SUB/": None,
    "SUB/DEEP/": None,
    "README.TXT": "hello",
    "A very long name.text": "abc",
    "SUB/INNER.DAT": "1234567",
    "SUB/SYS.COM": "s",
}


def header(path):
    return b"===> " + path.encode() + b"\r\n"


class QflagOnImages(unittest.TestCase):
    def image(self, kind):
        img = Image(kind)
        self.addCleanup(img.cleanup)
        img.put(FILES)
        img.m("mattrib", "+h", "::README.TXT")
        img.m("mattrib", "+r", "+s", "::SUB/SYS.COM")
        img.m("mattrib", "-a", "::SUB/INNER.DAT")
        return img

    def qflag(self, img, *words):
        return run("qflag", *words, drives={"A": img.drive})

    def test_lists_what_mtools_set_and_mtools_sees_what_it_sets(self):
        for kind in KINDS:
            with self.subTest(kind):
                img = self.image(kind)
                r = self.qflag(img, "A:\\*.*", "/S")
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(r.out, (
                    header("A:\\")
                    + line("A:\\README.TXT", 5, HIDDEN | ARCHIVE, walk=True)
                    + line("A:\\AVERYL~1.TEX", 3, ARCHIVE, walk=True)
                    + header("A:\\SUB\\")
                    + line("A:\\SUB\\INNER.DAT", 7, 0, walk=True)
                    + line("A:\\SUB\\SYS.COM", 1, READONLY | SYSTEM | ARCHIVE, walk=True)
                    + summary(0, 4, 16)))

                r = self.qflag(img, "A:\\*.*", "/S/HY/AN")
                self.assertEqual(r.code, 0, r.err)
                self.assertIn(line("A:\\SUB\\INNER.DAT", 7, HIDDEN, updated=True, walk=True), r.out)
                self.assertTrue(r.out.endswith(summary(4, 4, 16)), r.out)
                self.assertEqual(img.attrs(), {
                    "SUB": "", "SUB/DEEP": "", "README.TXT": "H", "A very long name.text": "H",
                    "SUB/INNER.DAT": "H", "SUB/SYS.COM": "HRS"})
                img.fsck(self)

                # One directory, a selection, read-only set on what it selects.
                r = self.qflag(img, "A:\\SUB\\*.*", "/SS/RN/AY")
                self.assertEqual(r.out, line("SYS.COM", 1, SYSTEM | HIDDEN | ARCHIVE, updated=True)
                                 + summary(1, 1, 1), r.out)
                self.assertEqual(img.attrs()["SUB/SYS.COM"], "AHS")
                img.fsck(self)

    def test_test_mode_and_an_image_nobody_may_write_change_not_a_byte(self):
        for kind in ("floppy", "fat32"):
            with self.subTest(kind):
                img = self.image(kind)
                before = img.image_bytes()
                r = self.qflag(img, "A:\\*.*", "/S/HY/T")
                self.assertEqual(r.code, 0)
                self.assertEqual(img.image_bytes(), before)

                os.chmod(img.path, 0o444)
                r = self.qflag(img, "A:\\README.TXT", "/HN")
                self.assertEqual(r.out, b"Error 5 resetting attribute for file A:\\README.TXT\r\n"
                                 + summary(0, 1, 0), r.out)
                self.assertEqual(img.image_bytes(), before)
                # It still lists as usual.
                r = self.qflag(img, "A:\\SUB\\*.*")
                self.assertEqual(r.out, line("INNER.DAT", 7, 0) + line("SYS.COM", 1, READONLY | SYSTEM | ARCHIVE)
                                 + summary(0, 2, 8))

    def test_current_directory_and_relative_names_on_an_image(self):
        img = self.image("fat16")
        # The tool names the drive; the machine starts it at its root.
        r = run("qflag", "SUB\\*.DAT", "/AY", drives={"A": img.drive})
        self.assertEqual(r.out, line("INNER.DAT", 7, ARCHIVE, updated=True) + summary(1, 1, 7), r.out)
        self.assertEqual(img.attrs()["SUB/INNER.DAT"], "A")
        img.fsck(self)


if __name__ == "__main__":
    unittest.main()
