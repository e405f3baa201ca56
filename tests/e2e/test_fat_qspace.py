"""qspace on FAT images: its figures are the ones mtools and fsck.fat give
for the same volume, before and after mtools fills it."""
import re
import unittest

from fatimages import KINDS, Image
from harness import run
from test_qspace import figure_lines, used_pct


class ImageFigures:
    """What the machine reports for a FAT volume: the disk's own sizes and
    cluster counts, which qspace reads with 7303h (36h would give them only
    where the counts fit 16 bits), so the figures are the disk's to the byte."""

    def __init__(self, img, case):
        info = img.minfo()
        sector = int(re.search(r"sector size: (\d+) bytes", info).group(1))
        per_cluster = int(re.search(r"cluster size: (\d+) sectors", info).group(1))
        fsck = img.fsck_summary()
        total_clusters = int(re.search(r"\d+/(\d+) clusters", fsck).group(1))
        self.free = img.free_bytes()
        self.total = total_clusters * sector * per_cluster
        self.used = self.total - self.free
        self.pct = used_pct(self.total, self.used)


class QspaceOnImages(unittest.TestCase):
    def qspace(self, img, *words):
        return run("qspace", "A:", *words, drives={"A": img.drive})

    def test_figures_agree_with_mtools_before_and_after_it_fills_the_disk(self):
        for kind in KINDS:
            with self.subTest(kind):
                img = Image(kind)
                self.addCleanup(img.cleanup)
                for fill in (None, 300_000):
                    if fill:
                        img.put({"BIG.DAT": b"\xAA" * fill, "SUB/": None})
                    fig = ImageFigures(img, self)
                    r = self.qspace(img)
                    self.assertEqual(r.code, 0, r.err)
                    self.assertIn(figure_lines(fig, "A:"), r.out)
                    self.assertIn(b"Percent of space used on disk - %3d%%" % fig.pct, r.out)

    def test_a_full_floppy_warns(self):
        img = Image("floppy")
        self.addCleanup(img.cleanup)
        img.put({"BIG.DAT": b"\0" * 1_400_000})
        r = self.qspace(img, "/W10/P/S")
        self.assertEqual(r.code, 1, r.out)
        self.assertIn(b"***** Disk A: is low on space *****", r.out)


if __name__ == "__main__":
    unittest.main()
