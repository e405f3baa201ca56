"""Debian's own kernels in QEMU guests, to run the tools on filesystems this
machine's kernel may not have (vfat, ntfs3, cifs).

A guest boots a kernel unpacked from Debian's package (never installed on
the host) with a tiny initramfs: busybox as /init and the modules the test
names, decompressed. The host's root is shared into the guest read-only
over 9p and the guest script runs chrooted in it, so the tools, mtools and
smbd inside are the very files the host has; a writable 9p share of a
temporary directory carries the script in and the results out. Disks are
raw images attached as virtio disks. QEMU runs without KVM (TCG) and
without a network device.

Kernels are fetched once into a cache (QTOOLS_VM_CACHE, else
~/.cache/qtools/vm) with `apt-get download` and `dpkg-deb -x`, under a lock
so that tests running at once share one download.

A guest that cannot boot, or a kernel that cannot be fetched, fails the
test: nothing here skips.
"""
import fcntl
import io
import lzma
import os
import shutil
import subprocess
import tempfile

from harness import BUILD

CACHE = os.environ.get("QTOOLS_VM_CACHE") or os.path.join(
    os.path.expanduser("~"), ".cache", "qtools", "vm")

# What a guest must load to reach its disks and the host's root.
BASE_MODULES = ["virtio_pci", "virtio_blk", "9pnet_virtio", "9p"]

# A guest that does not finish in this long has hung (a TCG boot takes a few
# seconds; the slowest script, tens). It is a guard, not a measure.
GUARD_SECONDS = 900


class VMError(AssertionError):
    """A guest could not be prepared or booted: the test fails."""


def _sh(*argv, cwd=None):
    # depmod and modprobe live in /usr/sbin, which a user's PATH may lack.
    path = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    tool = shutil.which(argv[0], path=path) or argv[0]
    try:
        p = subprocess.run((tool,) + argv[1:], cwd=cwd, capture_output=True, text=True)
    except FileNotFoundError:
        raise VMError(f"{argv[0]} is missing (see .ci/packages/vm.txt)")
    if p.returncode != 0:
        raise VMError(f"{' '.join(argv)}: exit {p.returncode}\n{p.stdout}{p.stderr}")
    return p.stdout


def _image_package(meta):
    """The versioned kernel image package a metapackage depends on."""
    for line in _sh("apt-cache", "depends", meta).splitlines():
        line = line.strip()
        if line.startswith("Depends:") and "linux-image-" in line:
            return line.split(":", 1)[1].strip()
    raise VMError(f"apt-cache names no kernel image for {meta}; run apt-get update")


class Kernel:
    """A kernel and its modules, unpacked from a Debian package."""

    def __init__(self, meta):
        package = _image_package(meta)
        self.root = os.path.join(CACHE, package)
        os.makedirs(CACHE, exist_ok=True)
        with open(os.path.join(CACHE, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(self.root, ".unpacked")):
                self._fetch(package)
        self.version = os.listdir(os.path.join(self.root, "lib", "modules"))[0]
        self.vmlinuz = os.path.join(self.root, "boot", "vmlinuz-" + self.version)

    def _fetch(self, package):
        work = tempfile.mkdtemp(prefix="fetch-", dir=CACHE)
        try:
            # apt's sandbox user may not write the cache: it is told so and
            # downloads as the caller.
            try:
                _sh("apt-get", "download", "-o", "APT::Sandbox::User=root", package, cwd=work)
            except VMError as e:
                raise VMError(f"{e}\n(an old package list names a kernel the archive has "
                              "dropped: run apt-get update)")
            debs = [n for n in os.listdir(work) if n.endswith(".deb")]
            if len(debs) != 1:
                raise VMError(f"apt-get download {package} left {debs}")
            tree = os.path.join(work, "tree")
            _sh("dpkg-deb", "-x", os.path.join(work, debs[0]), tree)
            version = os.listdir(os.path.join(tree, "lib", "modules"))[0]
            _sh("depmod", "-b", tree, version)
            open(os.path.join(tree, ".unpacked"), "w").close()
            shutil.rmtree(self.root, ignore_errors=True)
            os.rename(tree, self.root)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def modules(self, names):
        """The module files to load, dependencies first, each once."""
        order = []
        for name in names:
            out = _sh("modprobe", "-d", self.root, "-S", self.version, "--show-depends", name)
            for line in out.splitlines():
                words = line.split()
                if words and words[0] == "insmod" and words[1] not in order:
                    order.append(words[1])
        return order


def _cpio(entries):
    """A newc archive of (name, mode, data) entries."""
    out = io.BytesIO()
    for ino, (name, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], 1):
        encoded = name.encode() + b"\0"
        header = "070701" + "".join(f"{v:08x}" for v in (
            ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0))
        out.write(header.encode() + encoded)
        out.write(b"\0" * (-(110 + len(encoded)) % 4))
        out.write(data)
        out.write(b"\0" * (-len(data) % 4))
    return out.getvalue()


INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /modules); do insmod "/lib/modules/$m" || echo "qtools-vm: insmod $m failed"; done
mkdir -p /host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro hostroot /host || echo "qtools-vm: no host root"
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mount -t tmpfs run /host/run
mkdir -p /host/run/out /host/run/tmp /host/run/mnt
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /host/run/out || echo "qtools-vm: no out"
ip link set lo up
echo "qtools-vm: running"
chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TMPDIR=/run/tmp \
  OUT=/run/out QTOOLS_BUILD="$(cat /build)" /bin/sh -e /run/out/guest.sh >/host/run/out/log 2>&1
echo $? >/host/run/out/rc
sync
echo "qtools-vm: done"
poweroff -f
"""


class Guest:
    """One boot of a kernel running a shell script.

    The script runs as root in the host's root (read-only), with $OUT the
    shared directory, $QTOOLS_BUILD the build, /run/mnt a place to mount,
    $TMPDIR a writable tmpfs, and disks /dev/vda, /dev/vdb, ... in order.
    """

    def __init__(self, kernel, modules, disks=(), memory=512):
        self.kernel = kernel
        self.modules = kernel.modules(BASE_MODULES + list(modules))
        self.disks = list(disks)
        self.memory = memory
        self.out = tempfile.mkdtemp(prefix="qtools-vm-")
        self._copy_tools()

    def _copy_tools(self):
        # The guest runs the tools as another user too, and the build may lie
        # in a directory only its owner can enter (a clone under mktemp -d):
        # the guest gets copies in a directory everybody may read.
        os.chmod(self.out, 0o755)
        tools = os.path.join(self.out, "tools")
        os.mkdir(tools, 0o755)
        for name in ("qflag", "qstamp", "qspace", "qtoday"):
            shutil.copy2(os.path.join(BUILD, name), tools)
            os.chmod(os.path.join(tools, name), 0o755)

    def cleanup(self):
        shutil.rmtree(self.out, ignore_errors=True)

    def _initramfs(self):
        entries = [("bin", 0o40755, b""), ("proc", 0o40755, b""), ("sys", 0o40755, b""),
                   ("dev", 0o40755, b""), ("lib", 0o40755, b""), ("lib/modules", 0o40755, b"")]
        with open(shutil.which("busybox") or "/bin/busybox", "rb") as f:
            entries.append(("bin/busybox", 0o100755, f.read()))
        names = []
        for path in self.modules:
            with open(path, "rb") as f:
                data = f.read()
            base = os.path.basename(path)
            if base.endswith(".xz"):
                data, base = lzma.decompress(data), base[:-3]
            names.append(base)
            entries.append(("lib/modules/" + base, 0o100644, data))
        entries.append(("modules", 0o100644, "\n".join(names).encode() + b"\n"))
        entries.append(("build", 0o100644, b"/run/out/tools"))
        entries.append(("init", 0o100755, INIT.encode()))
        path = os.path.join(self.out, "initramfs.cpio")
        with open(path, "wb") as f:
            f.write(_cpio(entries))
        return path

    def run(self, script):
        """Boots, runs the script, and answers its log; fails unless it exits 0."""
        with open(os.path.join(self.out, "guest.sh"), "w") as f:
            f.write(script)
        argv = ["qemu-system-x86_64", "-accel", "tcg", "-cpu", "max", "-m", str(self.memory),
                "-smp", "1", "-nodefaults", "-no-user-config", "-nographic", "-no-reboot",
                "-nic", "none", "-serial", "stdio",
                "-kernel", self.kernel.vmlinuz, "-initrd", self._initramfs(),
                "-append", "console=ttyS0 panic=-1 quiet loglevel=3",
                "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on",
                "-virtfs", f"local,path={self.out},mount_tag=out,security_model=none"]
        for disk in self.disks:
            argv += ["-drive", f"file={disk},format=raw,if=virtio,cache=unsafe"]
        try:
            p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=GUARD_SECONDS)
        except subprocess.TimeoutExpired as e:
            raise VMError(f"the guest did not finish: {e.stdout!r}")
        console = p.stdout.decode(errors="replace") + p.stderr.decode(errors="replace")
        log = self.read("log")
        rc = self.read("rc").strip()
        if rc == "":
            raise VMError(f"the guest did not run its script (qemu exit {p.returncode}):\n"
                          f"{console[-4000:]}")
        if rc != "0":
            raise VMError(f"the guest script exited {rc}:\n{log[-6000:]}")
        return log

    def read(self, name, mode="r"):
        path = os.path.join(self.out, name)
        if not os.path.exists(path):
            return "" if mode == "r" else b""
        with open(path, mode) as f:
            return f.read()
