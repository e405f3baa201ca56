"""Naming FAT images as drives, refusing the ones that cannot be trusted,
answering damage with DOS errors, and the lock that keeps two runs apart."""
import fcntl
import os
import subprocess
import unittest

from fatimages import PARTITIONS, Image
from harness import Drive, program, run
from test_qflag import HIDDEN, line, summary


def exit_2_with(case, r, text, why=""):
    case.assertEqual((r.code, r.out), (2, b""), r.err)
    case.assertIn(text.encode(), r.err)
    case.assertIn(why.encode(), r.err)
    case.assertTrue(r.err.endswith(b"qtools: no drive to run on\n"), r.err)


def contents(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class NamingImages(unittest.TestCase):
    def test_partitions_are_named_as_linux_numbers_them(self):
        img = Image("partitioned")
        self.addCleanup(img.cleanup)
        for number, start, _, _ in PARTITIONS:
            img.mtools = f"{img.path}@@{start * 512}"
            img.put({f"P{number}.TXT": "x"})
        cases = [
            # QTOOLS_DRIVES entry, the file its root holds
            (img.path, "P1.TXT"),  # no suffix: the first FAT partition
            (img.path + "@1", "P1.TXT"),
            (img.path + "@5", "P5.TXT"),
            (img.path + "@6", "P6.TXT"),
        ]
        for entry, name in cases:
            with self.subTest(entry):
                r = run("qflag", "A:\\*.*", drives={"A": entry})
                self.assertEqual(r.out, line(name, 1, 0x20) + summary(0, 1, 1), r.err)
        # Two drives on one image share its lock and both work.
        r = run("qflag", "B:\\*.*", "/HY", drives={"A": img.path + "@1", "B": img.path + "@5"})
        self.assertEqual(r.out, line("P5.TXT", 1, 0x22, updated=True) + summary(1, 1, 1), r.err)
        img.fsck(self)
        for entry, why in ((img.path + "@9", "no partition 9"), (img.path + "@2", "partition 2")):
            with self.subTest(entry):
                exit_2_with(self, run("qflag", "*.*", drives={"A": entry}), f"qtools: drive A: {entry}: {why}")

    def test_a_drive_that_cannot_be_opened_is_refused(self):
        host = Drive({"HOST.TXT": "h"})
        self.addCleanup(host.cleanup)
        bad = Drive()
        self.addCleanup(bad.cleanup)
        with open(bad.path("text.img"), "w") as f:
            f.write("not a disk\n" * 100)
        floppy = Image("floppy")
        self.addCleanup(floppy.cleanup)
        with open(floppy.path, "r+b") as f:
            f.truncate(2048)  # cut inside the FAT
        odd = Image("floppy")
        self.addCleanup(odd.cleanup)
        with open(odd.path, "r+b") as f:
            f.seek(11)
            f.write(b"\xe8\x03")  # 1000 bytes per sector
        cases = [
            (bad.path("text.img"), "no FAT volume"),
            (floppy.path, "the FAT or the root directory leaves the image"),
            (odd.path, "bytes per sector"),
            (bad.path("missing"), "No such file or directory"),
        ]
        for path, why in cases:
            with self.subTest(why):
                before = contents(path)
                exit_2_with(self, run("qflag", "*.*", drives={"A": path}), f"qtools: drive A: {path}: ", why)
                # As another drive than the current one, its letter is invalid
                # and the program runs on the others.
                r = run("qflag", "C:\\*.*", drives={"C": host.root, "A": path})
                self.assertEqual(r.code, 0)
                self.assertEqual(r.out, line("HOST.TXT", 1, 0) + summary(0, 1, 1))
                self.assertIn(f"qtools: drive A: {path}: ".encode(), r.err)
                self.assertIn(why.encode(), r.err)
                self.assertEqual(contents(path), before)


class DamagedImages(unittest.TestCase):
    def test_a_damaged_directory_answers_an_error_and_the_rest_works(self):
        for kind in ("floppy", "fat32"):
            for harm in (loop_directory, directory_in_itself):
                with self.subTest(kind=kind, harm=harm.__name__):
                    img = Image(kind)
                    self.addCleanup(img.cleanup)
                    img.put({"SUB/": None, "SUB/IN.DAT": "i", "ROOT.TXT": "r"})
                    harm(img)
                    before = img.image_bytes()
                    r = run("qflag", "A:\\*.*", "/S/HY", drives={"A": img.drive})
                    self.assertEqual(r.code, 0)
                    self.assertIn(line("A:\\ROOT.TXT", 1, 0x22, updated=True, walk=True), r.out)
                    self.assertNotIn(b"A:\\SUB\\IN.DAT\\", r.out)
                    if harm is loop_directory:
                        r = run("qtoday", "A:\\SUB\\MARK.DAT", drives={"A": img.drive})
                        self.assertEqual(r.out, b"DOS file error 31 creating log file A:\\SUB\\MARK.DAT\r\n")
                    else:
                        r = run("qtoday", "A:\\SUB\\IN.DAT\\MARK.DAT", drives={"A": img.drive})
                        self.assertEqual(r.out, b"DOS file error 31 creating log file "
                                         b"A:\\SUB\\IN.DAT\\MARK.DAT\r\n")
                    after = img.image_bytes()
                    # Only ROOT.TXT's entry changed: one byte of the root.
                    changed = [i for i in range(len(before)) if before[i] != after[i]]
                    self.assertEqual(len(changed), 1)
                    self.assertEqual(after[changed[0]], 0x22)


class Layout:
    """Where a FAT12 or FAT32 volume keeps its FATs, its root and its data."""

    def __init__(self, data):
        self.bps = data[11] | data[12] << 8
        self.spc = data[13]
        self.reserved = data[14] | data[15] << 8
        self.fats = data[16]
        self.fat16 = data[22] | data[23] << 8
        self.fat_sectors = self.fat16 or int.from_bytes(data[36:40], "little")
        root_entries = data[17] | data[18] << 8
        self.first_data = self.reserved + self.fats * self.fat_sectors + (root_entries * 32 + self.bps - 1) // self.bps
        if self.fat16:
            self.root = (self.reserved + self.fats * self.fat_sectors) * self.bps
        else:
            self.root = self.cluster_offset(int.from_bytes(data[44:48], "little"))

    def cluster_offset(self, cluster):
        return (self.first_data + (cluster - 2) * self.spc) * self.bps

    def slot(self, data, directory, name):
        for slot in range(directory, directory + 32 * 64, 32):
            if data[slot:slot + 11] == name:
                return slot
        raise AssertionError(f"no entry {name}")

    def cluster_of(self, data, slot):
        return data[slot + 26] | data[slot + 27] << 8 | (0 if self.fat16 else data[slot + 20] << 16)

    def set_fat(self, data, cluster, value):
        for copy in range(self.fats):
            base = (self.reserved + copy * self.fat_sectors) * self.bps
            if self.fat16:  # FAT12 on these images
                at = base + cluster + cluster // 2
                old = data[at] | data[at + 1] << 8
                new = (old & 0xF) | value << 4 if cluster & 1 else (old & 0xF000) | value
                data[at:at + 2] = new.to_bytes(2, "little")
            else:
                data[base + cluster * 4:base + cluster * 4 + 4] = value.to_bytes(4, "little")


def rewrite(img, change):
    data = bytearray(img.image_bytes())
    change(data, Layout(data))
    with open(img.path, "wb") as f:
        f.write(data)


def loop_directory(img):
    """SUB's chain points back at its own first cluster."""
    def change(data, v):
        sub = v.cluster_of(data, v.slot(data, v.root, b"SUB        "))
        v.set_fat(data, sub, sub)
    rewrite(img, change)


def directory_in_itself(img):
    """SUB\\IN.DAT becomes a directory whose cluster is SUB's own."""
    def change(data, v):
        sub = v.cluster_of(data, v.slot(data, v.root, b"SUB        "))
        slot = v.slot(data, v.cluster_offset(sub), b"IN      DAT")
        data[slot + 11] = 0x10
        data[slot + 26:slot + 28] = (sub & 0xFFFF).to_bytes(2, "little")
        data[slot + 20:slot + 22] = (sub >> 16).to_bytes(2, "little")
    rewrite(img, change)


class Locks(unittest.TestCase):
    def setUp(self):
        self.img = Image("floppy")
        self.addCleanup(self.img.cleanup)
        self.img.put({"A.TXT": "a"})

    def qflag_hy(self):
        env = dict(os.environ, QTOOLS_DRIVES=f"A={self.img.drive}", QTOOLS_SPEAKER="off")
        return subprocess.Popen([program("qflag"), "A:\\A.TXT", "/HY"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_a_second_run_waits_for_the_first(self):
        with open(self.img.path, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            p = self.qflag_hy()
            self.addCleanup(p.kill)
            first = p.stderr.readline()
            self.assertIn(b"is in use by another run; waiting for it (up to 60 s)", first)
            self.assertEqual(self.img.attrs()["A.TXT"], "A")  # it has not touched the image
            fcntl.flock(held, fcntl.LOCK_UN)
            out, _ = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(out, line("A.TXT", 1, 0x22, updated=True) + summary(1, 1, 1))
        self.assertEqual(self.img.attrs()["A.TXT"], "AH")

    def test_runs_at_once_never_lose_each_others_changes(self):
        # Each run reads the attribute byte and writes it back changed: only
        # the lock for the whole run keeps one from undoing the other.
        self.img.put({f"F{i}.TXT": "x" for i in range(40)})
        env = dict(os.environ, QTOOLS_DRIVES=f"A={self.img.drive}", QTOOLS_SPEAKER="off")
        runs = [subprocess.Popen([program("qflag"), "A:\\*.TXT", switch], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for switch in ("/HY", "/SY", "/RY", "/AN")]
        for p in runs:
            self.assertEqual(p.wait(timeout=300), 0)
        attrs = self.img.attrs()
        self.assertEqual(set(attrs.values()), {"HRS"}, attrs)
        self.img.fsck(self)

    def test_a_lock_held_for_a_minute_ends_the_run_with_exit_2(self):
        with open(self.img.path, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_SH)
            p = self.qflag_hy()
            out, err = p.communicate(timeout=300)
        self.assertEqual((p.returncode, out), (2, b""))
        self.assertIn(b"still locked by another run after a minute", err)
        self.assertEqual(self.img.attrs()["A.TXT"], "A")

    def test_an_image_an_emulator_holds_a_record_lock_on_is_read_only(self):
        before = self.img.image_bytes()
        with open(self.img.path, "rb") as held:
            fcntl.lockf(held, fcntl.LOCK_SH)
            p = self.qflag_hy()
            out, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"is locked by another program; it is read-only for this run", err)
        self.assertEqual(out, b"Error 5 resetting attribute for file A:\\A.TXT\r\n" + summary(0, 1, 0))
        self.assertEqual(self.img.image_bytes(), before)

    def test_a_block_device_in_exclusive_use_is_refused(self):
        img = Image("loop")
        self.addCleanup(img.cleanup)
        fd = os.open(img.loop, os.O_RDONLY | os.O_EXCL)
        self.addCleanup(os.close, fd)
        exit_2_with(self, run("qflag", "*.*", drives={"A": img.loop}), f"qtools: drive A: {img.loop}: in use")


if __name__ == "__main__":
    unittest.main()
