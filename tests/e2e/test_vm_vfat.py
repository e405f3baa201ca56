"""The tools on a FAT volume mounted by Debian's kernel (vfat, in a QEMU
guest): the attribute byte they list and change is the directory entry's,
through the FAT ioctls.

The table of commands runs twice on copies of one image made by mtools: in
the guest on the vfat mount (a host drive), and on this host with the image
as an image drive (the machine's own FAT code, which reads and writes the
entries itself). Both must print the same bytes and leave the same entries,
as mattrib and mdir read them back; fsck.fat finds nothing wrong. The same
again on the msdos driver.

Two changes the kernel cannot hold answer Error 5 and change nothing: one
by a user who does not own the file (the ioctl's EPERM), and taking
read-only off on a mount whose file mask keeps the owner's write bit off
(the ioctl clears the bit, the mode keeps showing it: only the read-back
tells).
"""
import shutil
import unittest

from fatimages import Image
from harness import program
import storecases as cases
import vm

LETTERS = {cases.READONLY: "+r", cases.HIDDEN: "+h", cases.SYSTEM: "+s"}

# Run in the guest after the table: a user who owns nothing on the mount,
# then root on a remount with fmask=0222.
AS_STRANGER = ("qflag", "C:\\README.TXT", "/HN")
NO_WRITE_BIT = ("qflag", "C:\\NOTES.DOC", "/RN")
# Where the msdos mount's results are numbered from.
MSDOS = 100


def dated(entries):
    """mdir's entries with the date and time kept only where the stamp tool
    set them (the table's are before 2010): the others are the moments each
    copy was made or created its marker, a minute apart at times."""
    return {name: (size, *((day, clock) if day < "2010" else ()))
            for name, (size, day, clock) in entries.items()}


class VfatMount(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("qflag", "qstamp", "qtoday"):
            program(name)
        cls.kernel = vm.Kernel("linux-image-amd64")

    def image(self):
        img = Image("fat16")
        self.addCleanup(img.cleanup)
        img.put({rel: content for rel, (content, bits) in cases.FILES.items()})
        for rel, (content, bits) in cases.FILES.items():
            if content is None:
                continue
            flags = [flag for bit, flag in LETTERS.items() if bits & bit]
            flags.append("+a" if bits & cases.ARCHIVE else "-a")
            img.m("mattrib", *flags, "::" + rel)
        return img

    def test_the_tools_on_a_vfat_mount_do_what_they_do_on_the_image(self):
        guest_img, host_img = self.image(), self.image()
        msdos_img, msdos_host_img = self.image(), self.image()
        for copy in (host_img, msdos_img, msdos_host_img):
            shutil.copyfile(guest_img.path, copy.path)
        n = len(cases.COMMANDS)
        script = ("mount -t msdos /dev/vdb /run/mnt\n"
                  + cases.guest_commands(first=MSDOS)
                  + "umount /run/mnt\n"
                  + "mount -t vfat /dev/vda /run/mnt\n"
                  + cases.guest_commands()
                  + cases.command_line(n, AS_STRANGER,
                                       prefix="setpriv --reuid=4242 --regid=4242 --clear-groups ")
                  + "\numount /run/mnt\nmount -t vfat -o fmask=0222 /dev/vda /run/mnt\n"
                  + cases.command_line(n + 1, NO_WRITE_BIT)
                  + "\numount /run/mnt\n")
        guest = vm.Guest(self.kernel, ["vfat", "msdos", "nls_cp437", "nls_ascii"],
                         disks=[guest_img.path, msdos_img.path])
        self.addCleanup(guest.cleanup)
        guest.run(script)

        def outputs(i):
            return (guest.read(f"{i}.out", "rb"), int(guest.read(f"{i}.rc")), guest.read(f"{i}.err"))

        cases.check_same_runs(self, outputs, host_img.path)
        self.assertEqual(guest_img.attrs(), host_img.attrs())
        for d in ("", "SUB", "SUB/DEEP"):
            self.assertEqual(dated(guest_img.entries(d)), dated(host_img.entries(d)))
        guest_img.fsck(self)

        # The same on the msdos driver, which keeps the byte as vfat does.
        with self.subTest("msdos"):
            cases.check_same_runs(self, lambda i: outputs(MSDOS + i), msdos_host_img.path)
            self.assertEqual(msdos_img.attrs(), msdos_host_img.attrs())
            for d in ("", "SUB", "SUB/DEEP"):
                self.assertEqual(dated(msdos_img.entries(d)), dated(msdos_host_img.entries(d)))
            msdos_img.fsck(self)

        for i, rel in ((n, "README.TXT"), (n + 1, "NOTES.DOC")):
            with self.subTest(rel):
                out = guest.read(f"{i}.out", "rb").decode("cp437")
                self.assertIn("Error 5", out)
                self.assertNotIn("UPDATED", out)
                self.assertEqual(guest_img.attrs()[rel], host_img.attrs()[rel])


if __name__ == "__main__":
    unittest.main()
