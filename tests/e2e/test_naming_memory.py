"""Peak memory of naming one very large directory: 500,000 names, half of
them long names that want an alias next to as many 8.3 names, and 500,000
8.3 names alone. qflag lists each; the kernel's accounting of the finished
run (its peak resident size) must stay under 64 MiB. Deterministic: the
same names give the same allocations on every run."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import program

NAMES = 500_000
PEAK_KIB = 64 * 1024


def scratch_dir():
    # tmpfs where there is one, so the half million files cost no disk.
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK):
        return tempfile.mkdtemp(prefix="qtools-names-", dir=shm)
    return tempfile.mkdtemp(prefix="qtools-names-")


class NamingMemory(unittest.TestCase):
    def peak_of_listing(self, name):
        root = scratch_dir()
        try:
            for i in range(NAMES):
                os.close(os.open(os.path.join(root, name(i)), os.O_WRONLY | os.O_CREAT, 0o644))
            env = dict(os.environ)
            env.pop("QTOOLS_DRIVES", None)
            base = os.path.join(os.path.dirname(root), os.path.basename(root))
            try:
                with open(base + ".out", "wb") as out:
                    p = subprocess.run([program("peakrss"), base + ".rss", program("qflag"), "*.*"],
                                       cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.PIPE)
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(base + ".rss") as f:
                    peak, code = (int(x) for x in f.read().split())
                self.assertEqual(code, 0, p.stderr)
                with open(base + ".out", "rb") as f:
                    lines = f.read().split(b"\r\n")
            finally:
                for suffix in (".out", ".rss"):
                    if os.path.exists(base + suffix):
                        os.unlink(base + suffix)
            # One line an entry, then a blank line and the summary.
            names = [l.split()[0] for l in lines if l.strip() and not l.startswith(b"Changed")]
            self.assertEqual(len(names), NAMES)
            self.assertEqual(len(set(names)), NAMES, "every entry under a name of its own")
            return peak
        finally:
            shutil.rmtree(root)

    def test_half_aliases(self):
        peak = self.peak_of_listing(
            lambda i: f"photo_{i // 2:06d}.jpg" if i % 2 else f"P{i // 2:07d}.JPG")
        self.assertLess(peak, PEAK_KIB, f"peak {peak} KiB")

    def test_all_83(self):
        peak = self.peak_of_listing(lambda i: f"F{i:07d}.DAT")
        self.assertLess(peak, PEAK_KIB, f"peak {peak} KiB")


if __name__ == "__main__":
    unittest.main()
