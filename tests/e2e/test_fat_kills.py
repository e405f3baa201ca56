"""Runs on FAT images ended at every write they make: killed outright, the
image holds what fsck.fat calls harmless and no more; ended by two breaks,
the write sequence under way is finished first."""
import os
import signal
import time
import unittest

from fatimages import Image, traced, writes_of
from harness import run

MARK = "A:\\MARK.DAT"


def grow_root_fat32(img):
    img.put_many(16)  # a root of one 512-byte cluster is full


def grow_subdirectory(count):
    def make(img):
        img.put({"SUB/": None})
        img.put_many(count, "SUB")
    return make


def old_marker(img):
    img.put({"MARK.DAT": ("", time.time() - 3 * 86400)})


# kind, what the run does, how the image is made, the marker it names
CASES = [
    ("floppy", "grows a directory", grow_subdirectory(14), "A:\\SUB\\MARK.DAT"),  # 512-byte clusters
    ("fat16", "grows a directory", grow_subdirectory(62), "A:\\SUB\\MARK.DAT"),   # 2 KiB clusters
    ("fat32", "grows the root", grow_root_fat32, MARK),
    ("floppy", "re-creates a marker", old_marker, MARK),
    ("fat16", "re-creates a marker", old_marker, MARK),
    ("fat32", "re-creates a marker", old_marker, MARK),
]


class KilledAtEveryWrite(unittest.TestCase):
    def test_a_kill_before_any_write_leaves_at_most_lost_clusters(self):
        for kind, what, make, marker in CASES:
            with self.subTest(kind=kind, run=what):
                img = Image(kind)
                self.addCleanup(img.cleanup)
                make(img)
                base = img.image_bytes()
                drives = {"A": img.drive}
                writes = writes_of("qtoday", marker, drives=drives)
                self.assertGreaterEqual(writes, 1 if "marker" in what else 4)
                # The count was taken on the image, which is to be put back.
                for k in range(1, writes + 1):
                    with open(img.path, "wb") as f:
                        f.write(base)
                    code, _, _ = traced("qtoday", marker, drives=drives,
                                        strace=["-o", os.devnull, "-e",
                                                f"inject=pwrite64:signal=SIGKILL:when={k}"])
                    self.assertEqual(code, -signal.SIGKILL, f"kill before write {k}")
                    self.assertEqual(img.harm_after_kill(), [], f"kill before write {k} of {writes}")
                # Whole, the run leaves a clean image.
                with open(img.path, "wb") as f:
                    f.write(base)
                self.assertEqual(run("qtoday", marker, drives=drives).code, 1)
                img.fsck(self)


class TwoBreaks(unittest.TestCase):
    def test_the_sudden_exit_of_a_second_break_waits_for_the_write_sequence(self):
        # A break at the second write and another at each write after it:
        # the first is noticed after the DOS call, the second would end the
        # run at once, in the middle of growing the directory.
        for kind, make, marker in (("fat32", grow_root_fat32, MARK),
                                   ("floppy", grow_subdirectory(14), "A:\\SUB\\MARK.DAT")):
            with self.subTest(kind):
                img = Image(kind)
                self.addCleanup(img.cleanup)
                make(img)
                code, _, _ = traced("qtoday", marker, drives={"A": img.drive},
                                    strace=["-o", os.devnull, "-e", "inject=pwrite64:signal=SIGTERM:when=2+"])
                self.assertEqual(code, 128 + signal.SIGTERM)
                img.fsck(self)
                name = marker.rsplit("\\", 1)[1]
                self.assertIn(name, img.entries("SUB" if "SUB" in marker else ""))


if __name__ == "__main__":
    unittest.main()
