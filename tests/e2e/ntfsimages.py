"""NTFS images made by mkntfs and mounted on this host by ntfs-3g (FUSE),
whose system.ntfs_attrib_be is the attribute word as NTFS keeps it."""
import os
import shutil
import subprocess
import tempfile

import storecases as cases

NAME = "system.ntfs_attrib_be"


def sh(*argv):
    p = subprocess.run(list(argv), capture_output=True, timeout=120)
    if p.returncode != 0:
        raise AssertionError(f"{argv} failed ({p.returncode}): {p.stdout!r} {p.stderr!r}")
    return p.stdout


def word(path):
    return int.from_bytes(os.getxattr(path, NAME, follow_symlinks=False), "big")


class Image:
    """An NTFS image holding storecases.FILES with their starting bits."""

    def __init__(self, size_mib=24):
        for tool in ("mkntfs", "ntfs-3g", "fusermount3"):
            if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool):
                raise AssertionError(f"{tool} is missing (see .ci/packages/vm.txt)")
        self.dir = tempfile.mkdtemp(prefix="qtools-ntfs-")
        self.path = os.path.join(self.dir, "disk.img")
        self.mnt = os.path.join(self.dir, "mnt")
        os.mkdir(self.mnt)
        with open(self.path, "wb") as f:
            f.truncate(size_mib << 20)
        sh("mkntfs", "-q", "-F", "-Q", self.path)
        self.mounted = False

    def mount(self, *options):
        sh("ntfs-3g", *(["-o", ",".join(options)] if options else []), self.path, self.mnt)
        self.mounted = True

    def umount(self):
        if self.mounted:
            sh("fusermount3", "-u", self.mnt)
            self.mounted = False

    def fill(self):
        """FILES written through ntfs-3g, their words set to the bits."""
        self.mount()
        try:
            for rel, (content, bits) in cases.FILES.items():
                path = os.path.join(self.mnt, rel)
                if content is None:
                    os.makedirs(path, exist_ok=True)
                    continue
                with open(path, "w") as f:
                    f.write(content)
                os.setxattr(path, NAME, (bits or 0x80).to_bytes(4, "big"))
        finally:
            self.umount()

    def bits(self):
        """host path -> (DOS bits, mtime) as ntfs-3g reads them back."""
        self.mount()
        try:
            out = {}
            for dirpath, dirnames, filenames in os.walk(self.mnt):
                for n in filenames:
                    path = os.path.join(dirpath, n)
                    out[os.path.relpath(path, self.mnt)] = (word(path) & cases.DOS_BITS,
                                                            int(os.stat(path).st_mtime))
            return out
        finally:
            self.umount()

    def cleanup(self):
        try:
            self.umount()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
