"""qtoday on FAT images: the marker it creates or re-dates is what mdir
lists, the stamps mtools gives decide its answer, and a full directory
grows by a cluster or, where DOS cannot grow it, answers DOS's error."""
import unittest

from fatimages import KINDS, Image, local_mtime
from harness import run

CREATE_FAILED = b"DOS file error 5 creating log file A:\\MARK.DAT\r\n"


# The clock the runs see: the real one could pass midnight between a run and
# the check of the date it gave.
NOW = "2026-03-15 08:00:00"
TODAY = "2026-03-15"


class QtodayOnImages(unittest.TestCase):
    def image(self, kind):
        img = Image(kind)
        self.addCleanup(img.cleanup)
        return img

    def qtoday(self, img, *words, **kw):
        kw.setdefault("faketime", NOW)
        return run("qtoday", *words, drives={"A": img.drive}, **kw)

    def test_both_directions_on_every_kind(self):
        for kind in KINDS:
            with self.subTest(kind):
                img = self.image(kind)
                img.put({"SUB/": None, "SUB/OLD.DAT": ("x", local_mtime(2026, 3, 12, 8, 0)),
                         "SUB/NEW.DAT": ("y", local_mtime(2026, 3, 15, 0, 0)),
                         "SUB/BIG.DAT": (b"\x55" * 100_000, local_mtime(2026, 3, 6, 8, 0))})
                self.assertEqual(self.qtoday(img, "A:\\SUB\\MARK.DAT").code, 1)
                self.assertEqual(img.entries("SUB")["MARK.DAT"][:2], ("0", TODAY))
                self.assertEqual(img.attrs()["SUB/MARK.DAT"], "A")
                self.assertEqual(self.qtoday(img, "A:\\SUB\\MARK.DAT").code, 0)
                img.fsck(self)
                # Stamps that mtools gave decide the answer; /N changes nothing.
                before = img.image_bytes()
                self.assertEqual(self.qtoday(img, "A:\\SUB\\OLD.DAT", "/N").code, 1)
                self.assertEqual(self.qtoday(img, "A:\\SUB\\NEW.DAT", "/N").code, 0)
                self.assertEqual(img.image_bytes(), before)
                # A marker that holds data is re-dated, and keeps its data.
                free = img.free_bytes()
                self.assertEqual(self.qtoday(img, "A:\\SUB\\BIG.DAT").code, 1)
                self.assertEqual(img.entries("SUB")["BIG.DAT"][:2], ("100000", TODAY))
                self.assertEqual(img.free_bytes(), free)
                self.assertEqual(img.m("mtype", "::SUB/BIG.DAT").encode("latin-1"), b"\x55" * 100_000)
                img.fsck(self)

    def test_reset_dates_the_marker_back_a_day(self):
        img = self.image("fat16")
        img.put({"MARK.DAT": ("", local_mtime(2026, 3, 15, 7, 0))})
        r = self.qtoday(img, "A:\\MARK.DAT", "/R/T")
        self.assertEqual(r.out, b"Using log file A:\\MARK.DAT\r\nReset to action not done today\r\n")
        self.assertEqual(img.entries()["MARK.DAT"][1], "2026-03-14")
        self.assertEqual(img.attrs()["MARK.DAT"], "A")  # re-dating sets no archive bit
        img.fsck(self)

    def test_a_full_directory_grows_where_dos_grows_it(self):
        cases = [
            # kind, directory, files already there, grows
            ("fat32", "", 16, True),     # a root of one 512-byte cluster
            ("fat16", "SUB", 62, True),  # a 2 KiB cluster: ".", ".." and 62 files
            ("floppy", "", 224, False),  # FAT12's fixed root of 224 entries
        ]
        for kind, directory, count, grows in cases:
            with self.subTest(kind):
                img = self.image(kind)
                if directory:
                    img.put({directory + "/": None})
                img.put_many(count, directory)
                free = img.free_bytes()
                before = img.image_bytes()
                name = "A:\\" + (directory + "\\" if directory else "") + "MARK.DAT"
                r = self.qtoday(img, name)
                self.assertEqual(r.code, 1)
                if grows:
                    self.assertEqual(r.out, b"")
                    self.assertIn("MARK.DAT", img.entries(directory))
                    self.assertLess(img.free_bytes(), free)
                    self.assertEqual(len(img.entries(directory)), count + 1 + (2 if directory else 0))
                else:
                    self.assertEqual(r.out, CREATE_FAILED)
                    self.assertEqual(img.image_bytes(), before)
                img.fsck(self)


if __name__ == "__main__":
    unittest.main()
