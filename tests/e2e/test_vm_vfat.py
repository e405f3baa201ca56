"""The tools on a FAT volume mounted by Debian's kernel (vfat, in a QEMU
guest): the attribute byte they list and change is the directory entry's,
through the FAT ioctls.

The same commands run twice on copies of one image made by mtools: in the
guest on the vfat mount (a host drive), and on this host with the image as
an image drive (the machine's own FAT code, which reads and writes the
entries itself). Both must print the same bytes and leave the same entries,
as mattrib and mdir read them back; fsck.fat finds nothing wrong. A change
the kernel refuses (a user who does not own the file) answers Error 5 and
leaves the byte as it was.
"""
import os
import shlex
import shutil
import subprocess
import unittest

from fatimages import Image
from harness import program, run
import vm

FILES = {
    "SUB/": None,
    "SUB/DEEP/": None,
    "README.TXT": "hello",
    "NOTES.DOC": "abc",
    "SUB/INNER.DAT": "1234567",
    "SUB/SYS.COM": "s",
    "SUB/DEEP/LOG.TXT": "x" * 300,
}
ENV = {"TZ": "UTC", "QTOOLS_SPEAKER": "off"}

# Each command runs on drive C: in order; outputs and exit codes compared.
COMMANDS = [
    ("qflag", "C:\\*.*", "/S"),
    ("qflag", "C:\\*.*", "/S", "/SH"),
    ("qflag", "C:\\*.*", "/S", "/SR", "/SS"),
    ("qflag", "C:\\*.*", "/S", "/HY", "/AN"),
    ("qflag", "C:\\SUB\\*.*", "/RY", "/SY"),
    ("qflag", "C:\\*.*", "/S", "/SR", "/RN"),
    ("qflag", "C:\\*.*", "/S", "/SA"),
    ("qstamp", "C:\\SUB\\*.*", "/N:03-04-05", "/I:06:07"),
    ("qflag", "C:\\SUB\\*.*", "/AY", "/HN"),
    ("qstamp", "C:\\*.*", "/A", "/N:12-25-99", "/I:23:58"),
    ("qflag", "C:\\*.*", "/S"),
    ("qtoday", "C:\\DONE.DAT"),
    ("qtoday", "C:\\DONE.DAT"),
    ("qflag", "C:\\*.*", "/S"),
]
# Run in the guest only, as a user who owns no file of the mount: the kernel
# refuses, and nothing changes.
REFUSED = ("qflag", "C:\\README.TXT", "/HN")


def in_any_order(out):
    """The output with each directory's lines sorted: a host drive lists in
    the order the host reads the directory, an image drive in entry order."""
    blocks, block = [], []
    for line in out.decode("cp437").split("\r\n"):
        if line.startswith("===>") or not line.startswith("C:"):
            blocks.append("".join(sorted(block)))
            blocks.append(line)
            block = []
        else:
            block.append(line + "\n")
    blocks.append("".join(sorted(block)))
    return "\n".join(blocks)


def guest_script(commands, mount):
    lines = ["mkdir -p /run/mnt", mount, "cd /run/out"]
    for i, argv in enumerate(commands):
        words = " ".join(shlex.quote(w) for w in argv[1:])
        lines.append(f'set +e; env TZ=UTC QTOOLS_SPEAKER=off QTOOLS_DRIVES=C=/run/mnt '
                     f'"$QTOOLS_BUILD/{argv[0]}" {words} </dev/null >{i}.out 2>{i}.err; '
                     f'echo $? >{i}.rc; set -e')
    return "\n".join(lines) + "\n"


class VfatMount(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("qflag", "qstamp", "qtoday"):
            program(name)
        cls.kernel = vm.Kernel("linux-image-amd64")

    def image(self):
        img = Image("fat16")
        self.addCleanup(img.cleanup)
        img.put(FILES)
        img.m("mattrib", "+h", "::README.TXT")
        img.m("mattrib", "+r", "+s", "::SUB/SYS.COM")
        img.m("mattrib", "-a", "::SUB/INNER.DAT")
        img.m("mattrib", "+h", "+s", "::SUB/DEEP/LOG.TXT")
        return img

    def test_the_tools_on_a_vfat_mount_do_what_they_do_on_the_image(self):
        guest_img, host_img = self.image(), self.image()
        shutil.copyfile(guest_img.path, host_img.path)
        commands = COMMANDS + [REFUSED]
        script = guest_script(COMMANDS, "mount -t vfat /dev/vda /run/mnt")
        script += ("chmod 0777 /run/out\n"
                   f"set +e; setpriv --reuid=4242 --regid=4242 --clear-groups env "
                   f"QTOOLS_DRIVES=C=/run/mnt \"$QTOOLS_BUILD/{REFUSED[0]}\" "
                   f"{' '.join(shlex.quote(w) for w in REFUSED[1:])} </dev/null "
                   f">{len(COMMANDS)}.out 2>{len(COMMANDS)}.err; echo $? >{len(COMMANDS)}.rc; set -e\n"
                   "umount /run/mnt\n")
        guest = vm.Guest(self.kernel, ["vfat", "nls_cp437", "nls_ascii"], disks=[guest_img.path])
        self.addCleanup(guest.cleanup)
        guest.run(script)

        for i, argv in enumerate(COMMANDS):
            with self.subTest(" ".join(argv)):
                want = run(argv[0], *argv[1:], drives={"C": host_img.path}, env=ENV)
                got_out, got_rc = guest.read(f"{i}.out", "rb"), guest.read(f"{i}.rc").strip()
                self.assertEqual(in_any_order(got_out), in_any_order(want.out),
                                 guest.read(f"{i}.err"))
                self.assertEqual(int(got_rc), want.code)
        self.assertEqual(guest_img.attrs(), host_img.attrs())
        for d in ("", "SUB", "SUB/DEEP"):
            self.assertEqual(guest_img.entries(d), host_img.entries(d))
        guest_img.fsck(self)

        # The refused change: what a user who does not own the file sees.
        i = len(COMMANDS)
        out = guest.read(f"{i}.out", "rb").decode("cp437")
        self.assertIn("Error 5", out)
        self.assertNotIn("UPDATED", out)
        self.assertEqual(guest_img.attrs()["README.TXT"], host_img.attrs()["README.TXT"])
        self.assertIn("H", guest_img.attrs()["README.TXT"])


if __name__ == "__main__":
    unittest.main()
