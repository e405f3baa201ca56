"""The tools on an NTFS volume mounted by the kernel's ntfs3 driver (Debian's
6.12 kernel in a QEMU guest): the attribute byte they list and change is
NTFS's own, in system.dos_attrib.

The image is made by mkntfs and filled through ntfs-3g on this host; the
table of commands runs in the guest and on a reference drive here
(user.DOSATTRIB), and both must print the same; ntfs-3g then reads back
the same bits and dates as the reference holds. ntfs3 ties read-only to the
mode both ways, and clearing it gives mode 0666 whatever the umask: a file
whose read-only the tools take off has its own mode back, with the owner's
write bit. The driver lets anyone change anyone's attributes: the tools
refuse a user who may not write the file (Error 5, nothing changed).
"""
import unittest

from harness import program
import ntfsimages
import storecases as cases
import vm

AS_STRANGER = ("qflag", "C:\\README.TXT", "/HN")


class Ntfs3Mount(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("qflag", "qstamp", "qtoday"):
            program(name)
        cls.kernel = vm.Kernel("linux-image-6.12-amd64")

    def test_the_tools_on_an_ntfs3_mount_keep_the_bits_in_ntfs(self):
        img = ntfsimages.Image()
        self.addCleanup(img.cleanup)
        img.fill()
        n = len(cases.COMMANDS)
        script = ("mount -t ntfs3 -o umask=022 /dev/vda /run/mnt\n"
                  + cases.guest_commands()
                  + "stat -c '%a %n' /run/mnt/PLAIN.TXT /run/mnt/SUB/SYS.COM >$OUT/modes\n"
                  + cases.command_line(n, AS_STRANGER,
                                       prefix="setpriv --reuid=4242 --regid=4242 --clear-groups ")
                  + "\numount /run/mnt\n")
        guest = vm.Guest(self.kernel, ["ntfs3"], disks=[img.path])
        self.addCleanup(guest.cleanup)
        guest.run(script)

        ref = cases.reference_drive(self)

        def outputs(i):
            return (guest.read(f"{i}.out", "rb"), int(guest.read(f"{i}.rc")), guest.read(f"{i}.err"))

        cases.check_same_runs(self, outputs, ref.root)
        self.assertEqual(cases.redated(img.bits()), cases.redated(cases.reference_bits(ref.root)))
        # PLAIN.TXT had read-only set and taken off, SYS.COM taken off: both
        # have the mode the mount's umask gave them (ntfs-3g wrote no mode),
        # not the driver's 0777.
        self.assertEqual(guest.read("modes").split(),
                         ["755", "/run/mnt/PLAIN.TXT", "755", "/run/mnt/SUB/SYS.COM"])
        out = guest.read(f"{n}.out", "rb").decode("cp437")
        self.assertIn("Error 5", out)
        self.assertNotIn("UPDATED", out)
        self.assertEqual(img.bits()["README.TXT"][0], cases.reference_bits(ref.root)["README.TXT"][0])


if __name__ == "__main__":
    unittest.main()
