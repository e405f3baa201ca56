"""Naming FAT images as drives, refusing the ones that cannot be trusted,
answering damage with DOS errors, and the lock that keeps two runs apart."""
import fcntl
import os
import signal
import subprocess
import time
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
            for harm, where, why in ((loop_directory, "\\SUB", "its cluster chain loops"),
                                     (directory_leaves_volume, "\\SUB", "its cluster chain leaves the volume"),
                                     (directory_in_itself, "\\SUB\\IN.DAT",
                                      "it holds itself or a directory above it")):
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
                    # The walk passes over it, and says so once, as it does for a
                    # host directory it may not read.
                    self.assertEqual(r.err, f"qtools: cannot read directory {img.drive}:{where}: {why}\n".encode())
                    if harm is not directory_in_itself:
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


    def test_two_entries_of_one_name_each_take_the_change_their_search_handed_out(self):
        for kind in ("floppy", "fat32"):
            for words in (("A:\\*.*", "/HY"), ("A:\\*.*", "/S/HY")):
                with self.subTest(kind=kind, words=words):
                    img = Image(kind)
                    self.addCleanup(img.cleanup)
                    img.put({"A.TXT": "a", "B.TXT": "bb", "C.TXT": "c"})
                    slots = {}

                    def rename(data, v):
                        slots["first"] = v.slot(data, v.root, b"A       TXT")
                        slots["second"] = v.slot(data, v.root, b"B       TXT")
                        data[slots["second"]:slots["second"] + 11] = b"A       TXT"
                    rewrite(img, rename)
                    r = run("qflag", *words, drives={"A": img.drive})
                    self.assertEqual(r.code, 0, r.err)
                    self.assertTrue(r.out.endswith(summary(3, 3, 4)), r.out)
                    data = img.image_bytes()
                    self.assertEqual([data[slots[k] + 11] for k in ("first", "second")], [0x22, 0x22])
                    # Each keeps its own size: the second is still B.TXT's.
                    self.assertEqual(data[slots["second"] + 28], 2)

    def test_an_empty_marker_that_names_another_files_clusters_frees_none_of_them(self):
        content = bytes(range(256)) * 40  # 10,240 bytes over several clusters
        for kind in ("floppy", "fat16", "fat32"):
            with self.subTest(kind):
                img = Image(kind)
                self.addCleanup(img.cleanup)
                img.put({"BIG.DAT": content, "MARK.DAT": ("", time.time() - 3 * 86400)})
                free = img.free_bytes()

                def cross_link(data, v):
                    big = v.cluster_of(data, v.slot(data, v.root, b"BIG     DAT"))
                    mark = v.slot(data, v.root, b"MARK    DAT")
                    data[mark + 26:mark + 28] = (big & 0xFFFF).to_bytes(2, "little")
                    if not v.fat16:
                        data[mark + 20:mark + 22] = (big >> 16).to_bytes(2, "little")
                rewrite(img, cross_link)
                r = run("qtoday", "A:\\MARK.DAT", drives={"A": img.drive})
                self.assertEqual(r.code, 1, r.err)
                self.assertEqual(img.m("mtype", "::BIG.DAT").encode("latin-1"), content)
                self.assertEqual(img.free_bytes(), free)
                img.fsck(self)


class CutUnderTheRun(unittest.TestCase):
    def test_an_image_truncated_while_a_run_writes_is_not_ready_and_never_grown(self):
        img = Image("floppy")
        self.addCleanup(img.cleanup)
        img.put({f"F{i}.TXT": "x" for i in range(6)})
        img.put({"SUB/": None, "SUB/IN.TXT": "i"})
        trace = os.path.join(img.dir, "trace")
        env = dict(os.environ, QTOOLS_DRIVES=f"A={img.drive}", QTOOLS_SPEAKER="off", ASAN_OPTIONS="detect_leaks=0")
        # The run stops itself right after its second write; the image is
        # cut to nothing meanwhile, and the run goes on.
        p = subprocess.Popen(["strace", "-qq", "-o", trace, "-e", "trace=pwrite64",
                              "-e", "inject=pwrite64:signal=SIGSTOP:when=2", program("qflag"), "A:\\*.*", "/S/HY"],
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(p.kill)
        for _ in range(3000):
            with open(trace, "a+") as f:
                f.seek(0)
                if "--- stopped by SIGSTOP ---" in f.read():
                    break
            time.sleep(0.01)
        else:
            self.fail("the run did not stop at its second write")
        os.truncate(img.path, 0)
        with open(f"/proc/{p.pid}/task/{p.pid}/children") as f:
            os.kill(int(f.read().split()[0]), signal.SIGCONT)
        out, err = p.communicate(timeout=300)
        self.assertEqual(os.path.getsize(img.path), 0)
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertIn(f"qtools: {img.path} was cut short during the run (0 of 1474560 bytes left)".encode(), err)
        # The change after the cut fails, and so does the search for the next
        # file: the walk ends there, its directories not yet read unread.
        self.assertEqual(out, b"===> A:\\\r\n"
                         + line("A:\\F0.TXT", 1, 0x22, updated=True, walk=True)
                         + line("A:\\F1.TXT", 1, 0x22, updated=True, walk=True)
                         + b"Error 21 resetting attribute for file A:\\F2.TXT\r\n" + summary(2, 3, 2))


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


def directory_leaves_volume(img):
    """SUB's chain goes on to a cluster past the volume's last."""
    def change(data, v):
        sub = v.cluster_of(data, v.slot(data, v.root, b"SUB        "))
        v.set_fat(data, sub, 0xFF0 if v.fat16 else 0x0FFFFF00)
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
