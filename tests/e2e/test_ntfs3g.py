"""The tools on an NTFS volume mounted by ntfs-3g (FUSE, on this host): the
attribute word they list and change is NTFS's own, system.ntfs_attrib_be.

The table of commands runs on the mount and on a reference drive
(user.DOSATTRIB); both must print the same, and the words read back after
a fresh mount hold the same bits and dates. ntfs-3g keeps a named stream
for user.DOSATTRIB and sets the archive bit when one is written: through
the right store, hidden set on a normal file (80h) gives 02h, not 22h. With
`-o permissions` read-only also follows the mode; without it the mode is
the mount's and says nothing. A system bit would make an empty file a FIFO
there (as Interix kept them): that change is refused.
"""
import os
import stat
import unittest

from harness import run
import ntfsimages
import storecases as cases


class Ntfs3gMount(unittest.TestCase):
    def test_the_tools_on_an_ntfs_3g_mount_keep_the_bits_in_ntfs(self):
        if os.geteuid() != 0:
            self.skipTest("mounting through FUSE here needs root (CI runs as root)")
        for options in ((), ("permissions",)):
            with self.subTest(options=options):
                img = ntfsimages.Image()
                self.addCleanup(img.cleanup)
                img.fill()
                ref = cases.reference_drive(self)
                img.mount(*options)
                try:
                    cases.check_same_runs(self, lambda i: self.on(img, i), ref.root)
                    plain = os.path.join(img.mnt, "PLAIN.TXT")
                    r = run("qflag", "C:\\PLAIN.TXT", "/HY", drives={"C": img.mnt}, env=cases.ENV)
                    self.assertEqual(r.code, 0, r.err)
                    self.assertEqual(ntfsimages.word(plain), 0x02)
                    run("qflag", "C:\\PLAIN.TXT", "/HN", drives={"C": img.mnt}, env=cases.ENV)
                    # The system bit would make a file of 0 or 1 bytes a FIFO or
                    # a socket there.
                    for name, content in (("EMPTY.DAT", b""), ("ONE.DAT", b"x")):
                        path = os.path.join(img.mnt, name)
                        with open(path, "wb") as f:
                            f.write(content)
                        r = run("qflag", "C:\\" + name, "/SY", drives={"C": img.mnt},
                                env=cases.ENV)
                        self.assertIn(b"Error 5", r.out)
                        self.assertNotIn(b"UPDATED", r.out)
                        self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))
                        self.assertEqual(ntfsimages.word(path) & cases.DOS_BITS, cases.ARCHIVE)
                        os.unlink(path)
                finally:
                    img.umount()
                self.assertEqual(cases.redated(img.bits()),
                                 cases.redated(cases.reference_bits(ref.root)))

    def on(self, img, i):
        argv = cases.COMMANDS[i]
        r = run(argv[0], *argv[1:], drives={"C": img.mnt}, env=cases.ENV)
        return r.out, r.code, r.err.decode(errors="replace")


if __name__ == "__main__":
    unittest.main()
