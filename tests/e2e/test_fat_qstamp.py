"""qstamp on FAT images: it lists the stamps mtools gave, and mdir lists the
stamps it gives; attributes stay as they were; fsck.fat stays quiet."""
import unittest

from fatimages import KINDS, Image, local_mtime
from harness import run
from test_qstamp import NEW, NOW, closing, listed

FILES = {
    "NOTES.TXT": ("notes", local_mtime(1986, 7, 4, 9, 30, 10)),
    "KEEP.DAT": ("keep", local_mtime(1985, 1, 1, 10, 0)),
    "SUB/": None,
    "REPORT.TXT": ("report", local_mtime(1988, 1, 5, 12, 5)),
}


class QstampOnImages(unittest.TestCase):
    def image(self, kind):
        img = Image(kind)
        self.addCleanup(img.cleanup)
        img.put(FILES)
        return img

    def qstamp(self, img, *words, **kw):
        return run("qstamp", *words, drives={"A": img.drive}, **kw)

    def test_both_directions_on_every_kind(self):
        for kind in KINDS:
            with self.subTest(kind):
                img = self.image(kind)
                attrs = img.attrs()
                r = self.qstamp(img, "A:\\*.TXT" + NEW)
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(r.out, listed("NOTES.TXT", 1, "  4JUL86", "  9:30a")
                                 + listed("REPORT.TXT", 2, "  5JAN88", " 12:05p") + closing(2))
                entries = img.entries()
                self.assertEqual(entries["NOTES.TXT"], ("5", "1987-12-25", "13:45"))
                self.assertEqual(entries["REPORT.TXT"], ("6", "1987-12-25", "13:45"))
                self.assertEqual(entries["KEEP.DAT"], ("4", "1985-01-01", "10:00"))
                # Re-dating alone sets no archive bit and clears none.
                self.assertEqual(img.attrs(), attrs)
                img.fsck(self)

    def test_the_clock_and_the_archive_selection(self):
        img = self.image("fat32")
        img.m("mattrib", "-a", "::NOTES.TXT")
        r = self.qstamp(img, "A:\\*.*", "/A", faketime=NOW)
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual(r.out, listed("KEEP.DAT", 1, "  1JAN85", " 10:00a", "  1MAR26", "  8:00a")
                         + listed("REPORT.TXT", 2, "  5JAN88", " 12:05p", "  1MAR26", "  8:00a")
                         + closing(2))
        entries = img.entries()
        self.assertEqual(entries["KEEP.DAT"], ("4", "2026-03-01", "8:00"))
        self.assertEqual(entries["NOTES.TXT"], ("5", "1986-07-04", "9:30"))
        img.fsck(self)

    def test_test_mode_changes_not_a_byte(self):
        img = self.image("floppy")
        before = img.image_bytes()
        r = self.qstamp(img, "A:\\*.*/T" + NEW)
        self.assertEqual(r.code, 0)
        self.assertEqual(img.image_bytes(), before)


if __name__ == "__main__":
    unittest.main()
