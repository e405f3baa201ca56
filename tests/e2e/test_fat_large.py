"""A FAT32 volume of 120 GB in 512-byte clusters, whose FAT is almost a
gigabyte: a run reads the table in windows as it needs them and counts free
clusters without keeping it, so no run holds more than a few megabytes of
it, whatever it does."""
import os
import re
import subprocess
import unittest

from fatimages import Image
from harness import program

PEAK_LIMIT = 64 << 20


def peak_run(tool, *words, drive):
    """Runs build/TOOL; returns (exit code, stdout, its peak resident size in bytes)."""
    env = dict(os.environ, QTOOLS_DRIVES=f"A={drive}", QTOOLS_SPEAKER="off")
    p = subprocess.Popen([program(tool), *words], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, out, usage.ru_maxrss * 1024


class HugeVolume(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.img = Image("huge")
        cls.img.put({"SUB/": None, "SUB/X.TXT": "x"})
        cls.img.put_many(15)  # with SUB, the root's one cluster is full

    @classmethod
    def tearDownClass(cls):
        cls.img.cleanup()

    def test_no_run_holds_the_table(self):
        img = self.img
        runs = [
            # what the run does to the table, the run
            ("reads a few windows", ("qflag", "A:\\*.*", "/S")),
            ("counts every free cluster", ("qspace", "A:")),
            ("counts, takes a cluster and grows the root", ("qtoday", "A:\\MARK.DAT")),
            ("changes every entry", ("qflag", "A:\\*.*", "/S/HY")),
        ]
        for what, (tool, *words) in runs:
            with self.subTest(what):
                code, out, peak = peak_run(tool, *words, drive=img.drive)
                self.assertIn(code, (0, 1), out)
                self.assertLess(peak, PEAK_LIMIT, f"{tool} {' '.join(words)}: {peak >> 20} MiB")
        self.assertEqual(img.attrs().get("MARK.DAT"), "AH")
        # The count streamed through the table is the one mtools finds.
        _, out, _ = peak_run("qspace", "A:", drive=img.drive)
        free = int(re.search(rb"Free  space on drive is +(\d+)", out).group(1))
        self.assertEqual(free, img.free_bytes())


if __name__ == "__main__":
    unittest.main()
