"""qflag and a real Samba server on the same directory agree, both ways.

The test starts its own smbd in the foreground, in a network namespace of
its own (its 127.0.0.1 and its port are nobody else's, however many runs of
the suite go on beside it; smbclient joins it), with a private configuration (its own lock, state, cache, pid and
private directories, its own password database) over a temporary share
owned by a user the test makes. Samba's attribute settings are its
defaults: `store dos attributes = yes`, no `map ...` option, hidden dot
files. What qflag sets, `smbclient -c 'allinfo NAME'` must report; what
`smbclient -c 'setmode NAME ...'` sets, qflag must list and be able to
change again; qflag runs as root and as the files' owner.

Two differences are meant and left out here: on a filesystem without user
extended attributes read-only is the owner's write bit (Samba has nowhere
to keep attributes there), and a host `chmod a-w` reads read-only in DOS
though Samba, which looks at the stored word alone, shows it writable.

A machine where smbd cannot start fails this test; it does not skip.
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from harness import program
from hostuser import HostUser

ARCHIVE, READONLY, HIDDEN, SYSTEM = 0x20, 0x01, 0x02, 0x04
DOS_BITS = 0x27
WORDS = ((ARCHIVE, "ARCHIVE"), (READONLY, "READONLY"), (HIDDEN, "HIDDEN"), (SYSTEM, "SYSTEM"))
PASSWORD = "qtools-Samba-1"
NT_2001 = (978307200 + 11644473600) * 10**7  # 1 January 2001 as an NT time
IN_2001 = "Mon Jan  1 00:00:00 2001"  # as smbclient shows it

CONFIG = """[global]
  server role = standalone server
  security = user
  passdb backend = tdbsam:{root}/private/passdb.tdb
  smb ports = {port}
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  lock directory = {root}/lock
  state directory = {root}/state
  cache directory = {root}/cache
  pid directory = {root}/pid
  private dir = {root}/private
  ncalrpc dir = {root}/ncalrpc
  binddns dir = {root}/binddns
  log file = {root}/log/smbd.log
  log level = 1
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  usershare path =
  rpc start on demand helpers = no

[share]
  path = {root}/share
  read only = no
"""


class SambaServer:
    """A private smbd over `root`/share, stopped by its pid."""

    def __init__(self, user):
        self.user = user
        self.root = tempfile.mkdtemp(prefix="qtools-samba-")
        os.chmod(self.root, 0o755)
        for sub in ("share", "lock", "state", "cache", "pid", "private", "ncalrpc", "binddns",
                    "log"):
            os.mkdir(os.path.join(self.root, sub))
        self.share = os.path.join(self.root, "share")
        os.chmod(self.share, 0o755)
        user.own(self.share)
        self.conf = os.path.join(self.root, "smb.conf")
        self.proc = None
        self.port = None

    def _write_config(self):
        with open(self.conf, "w") as f:
            f.write(CONFIG.format(root=self.root, port=self.port))

    # The namespace is the server's own, so any port will do.
    PORT = 445

    def in_namespace(self, argv):
        """argv run in the server's network namespace."""
        return ["nsenter", "-t", str(self.proc.pid), "-n", *argv]

    def start(self):
        for peer in ("smbd", "smbclient", "smbpasswd", "unshare", "nsenter", "ip"):
            if shutil.which(peer) is None and not os.path.exists("/usr/sbin/" + peer):
                raise AssertionError(f"{peer} is not installed (.ci/packages/samba.txt lists it)")
        self.port = self.PORT
        self._write_config()
        p = subprocess.run(["smbpasswd", "-c", self.conf, "-s", "-a", self.user.name],
                           input=f"{PASSWORD}\n{PASSWORD}\n", text=True, capture_output=True)
        if p.returncode != 0:
            raise AssertionError("smbpasswd failed: " + p.stdout + p.stderr)
        log = open(os.path.join(self.root, "log", "stdout"), "wb")
        # unshare and sh exec in turn: the process is smbd's, in a network
        # namespace of its own whose loopback it brings up first.
        self.proc = subprocess.Popen(
            ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
             "smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", self.conf],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        # Only a hang reaches the deadline.
        deadline = time.monotonic() + 120
        probe = self.in_namespace(["bash", "-c", f"exec 3<>/dev/tcp/127.0.0.1/{self.port}"])
        while time.monotonic() < deadline and self.proc.poll() is None:
            if subprocess.run(probe, capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        self.stop()
        with open(os.path.join(self.root, "log", "stdout"), errors="replace") as f:
            problem = f.read()[-2000:]
        raise AssertionError("smbd did not start:\n" + problem)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def client(self, command):
        """smbclient's output for `command`; a failure it reports fails the test."""
        p = subprocess.run(self.in_namespace(
            ["smbclient", "//127.0.0.1/share", "-p", str(self.port),
             "-U", f"{self.user.name}%{PASSWORD}", "-s", self.conf, "-m", "SMB3", "-c", command]),
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        out = p.stdout + p.stderr
        if p.returncode != 0 or "NT_STATUS_" in out:
            raise AssertionError(f"smbclient -c {command!r}: {out}")
        return out

    def allinfo(self, name):
        """The attribute word and the creation time Samba reports."""
        out = self.client(f'allinfo "{name}"')
        attr = re.search(r"^attributes:.*\(([0-9a-f]+)\)$", out, re.M)
        created = re.search(r"^create_time:\s*(.*)$", out, re.M)
        if attr is None or created is None:
            raise AssertionError(f"allinfo {name}: {out}")
        return int(attr.group(1), 16), created.group(1)

    def setmode(self, name, change):
        self.client(f'setmode "{name}" {change}')


def listing_attr(out, name):
    """The attribute words qflag listed for `name`, as a bit mask."""
    for ln in out.decode("cp437").split("\r\n"):
        if ln[:12].strip() == name:
            words = ln[23:].replace("-- UPDATED", "").split()
            return sum(bit for bit, w in WORDS if w in words), "-- UPDATED" in ln
    raise AssertionError(f"{name} not listed: {out!r}")


def switched(attr, switches):
    """The attribute qflag's switches make of `attr`."""
    bits = {"A": ARCHIVE, "R": READONLY, "H": HIDDEN, "S": SYSTEM}
    for letter, on in re.findall(r"/([ARHS])([YN])", switches):
        attr = attr | bits[letter] if on == "Y" else attr & ~bits[letter]
    return attr


class SambaAgrees(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise AssertionError("the Samba test makes a user and starts smbd: run it as root")
        cls.user = HostUser("qtools-smb")
        cls.server = SambaServer(cls.user)
        try:
            cls.server.start()
        except BaseException:
            cls.server.cleanup()
            cls.user.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.user.remove()

    def setUp(self):
        # Each test works in a directory of its own on the share.
        self.dir = self.id().rsplit(".", 1)[1][5:13].upper()
        self.host_dir = os.path.join(self.server.share, self.dir)
        os.mkdir(self.host_dir)
        self.user.own(self.host_dir)

    RUNNERS = ("root", "owner")

    def qflag(self, runner, words):
        argv = [program("qflag"), self.dir + "\\" + words]
        if runner == "owner":
            argv = self.user.argv(argv)
        env = dict(os.environ, QTOOLS_DRIVES="C=" + self.server.share, QTOOLS_SPEAKER="off")
        p = subprocess.run(argv, cwd=self.server.share, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def smb_name(self, name):
        return self.dir + "\\" + name

    def host_file(self, name, value=None):
        path = os.path.join(self.host_dir, name)
        with open(path, "wb") as f:
            f.write(b"data")
        if value is not None:
            os.setxattr(path, "user.DOSATTRIB", value)
        self.user.own(path)
        return path

    def samba_file(self, name):
        local = os.path.join(self.server.root, "upload")
        with open(local, "wb") as f:
            f.write(b"data")
        self.server.client(f'put "{local}" "{self.smb_name(name)}"')
        return os.path.join(self.host_dir, name)

    def assert_agree(self, name, expected, created=None, listed_as=None):
        out = self.qflag("root", listed_as or name)
        self.assertEqual(listing_attr(out, listed_as or name)[0], expected, out)
        attr, when = self.server.allinfo(self.smb_name(name))
        self.assertEqual(attr & DOS_BITS, expected, f"Samba shows {attr:#x}")
        if created is not None:
            self.assertEqual(when, created, "the creation time Samba shows moved")
        return attr

    def test_what_qflag_sets_samba_shows(self):
        steps = ["/RY", "/HY", "/SY", "/AY", "/RN", "/HN", "/SN", "/AN", "/RY/HY/SY/AY",
                 "/RN/HN/SN/AN", "/AY"]
        for runner in self.RUNNERS:
            for origin in ("host", "samba"):
                with self.subTest(runner=runner, origin=origin):
                    name = f"{origin[0]}{runner[0]}.TXT".upper()
                    path = self.host_file(name) if origin == "host" else self.samba_file(name)
                    attr = self.assert_agree(name, 0 if origin == "host" else ARCHIVE) & DOS_BITS
                    # Where no creation time is stored, Samba makes one up
                    # from the inode's times, which any change moves.
                    created = self.server.allinfo(self.smb_name(name))[1] \
                        if origin == "samba" else None
                    mode = os.stat(path).st_mode
                    for switches in steps:
                        after = switched(attr, switches)
                        out = self.qflag(runner, name + switches)
                        if after != attr:
                            self.assertEqual(listing_attr(out, name), (after, True), switches)
                        else:
                            self.assertTrue(out.startswith(b"\r\nChanged 0 of 1 files"), out)
                        self.assert_agree(name, after, created)
                        self.assertEqual(os.stat(path).st_mode, mode, switches)
                        attr = after

    def test_what_samba_sets_qflag_lists_and_changes(self):
        steps = [("samba", "+r", ARCHIVE | READONLY),
                 ("qflag", "/RN/HY", ARCHIVE | HIDDEN),
                 ("samba", "+s", ARCHIVE | HIDDEN | SYSTEM),
                 ("samba", "-h", ARCHIVE | SYSTEM),
                 ("samba", "+r", ARCHIVE | SYSTEM | READONLY),
                 ("qflag", "/SN", ARCHIVE | READONLY),
                 ("samba", "+h", ARCHIVE | READONLY | HIDDEN),
                 ("samba", "-r", ARCHIVE | HIDDEN),
                 ("samba", "-a", HIDDEN),
                 ("samba", "+a", ARCHIVE | HIDDEN),
                 ("samba", "+s", ARCHIVE | HIDDEN | SYSTEM),
                 ("qflag", "/AN", HIDDEN | SYSTEM),
                 ("samba", "-s", HIDDEN),
                 ("qflag", "/AY/RY", ARCHIVE | READONLY | HIDDEN),
                 ("samba", "-r", ARCHIVE | HIDDEN),
                 ("qflag", "/RY", ARCHIVE | READONLY | HIDDEN),
                 ("samba", "-h", ARCHIVE | READONLY),
                 ("qflag", "/RN/AN", 0)]
        for runner in self.RUNNERS:
            with self.subTest(runner=runner):
                name = f"S{runner[0]}.TXT".upper()
                self.samba_file(name)
                _, created = self.server.allinfo(self.smb_name(name))
                self.assert_agree(name, ARCHIVE, created)
                for who, change, after in steps:
                    if who == "samba":
                        self.server.setmode(self.smb_name(name), change)
                    else:
                        out = self.qflag(runner, name + change)
                        self.assertEqual(listing_attr(out, name), (after, True), change)
                    self.assert_agree(name, after, created)

    def test_windows_bits_survive_a_change(self):
        # Offline and not-content-indexed, as a Windows client stores them;
        # Samba shows offline.
        for runner in self.RUNNERS:
            with self.subTest(runner=runner):
                name = f"W{runner[0]}.TXT".upper()
                path = self.host_file(name, b"0x3020")
                attr = self.assert_agree(name, ARCHIVE)
                self.assertEqual(attr & 0x1000, 0x1000)
                self.qflag(runner, name + "/HY/RY")
                attr = self.assert_agree(name, ARCHIVE | HIDDEN | READONLY)
                self.assertEqual(attr & 0x1000, 0x1000)
                self.assertEqual(os.getxattr(path, "user.DOSATTRIB"), b"0x3023")

    def test_creation_times_stay_where_samba_reads_them(self):
        # Samba ignores the creation time of a version 2 form (it makes one
        # up from the inode's times, which any change moves) and reads that
        # of a version 3 form. A change through qflag keeps the version 3
        # time and does not bring the ignored version 2 time to light.
        def blob(version):
            info = bytearray(53 if version == 2 else 44)
            struct.pack_into("<II", info, 0, 0x11, ARCHIVE)
            struct.pack_into("<Q", info, 28, NT_2001)
            return b"\0\0" + struct.pack("<HH", version, version) + b"\0\0" + bytes(info)
        for version in (2, 3):
            for runner in self.RUNNERS:
                with self.subTest(version=version, runner=runner):
                    name = f"V{version}{runner[0]}.TXT".upper()
                    self.host_file(name, blob(version))
                    _, created = self.server.allinfo(self.smb_name(name))
                    self.assertEqual(created.startswith(IN_2001), version == 3)
                    self.qflag(runner, name + "/SY")
                    self.assert_agree(name, ARCHIVE | SYSTEM, created if version == 3 else None)
                    _, after = self.server.allinfo(self.smb_name(name))
                    self.assertEqual(after.startswith(IN_2001), version == 3)

    def test_dot_names_are_hidden_on_both_sides(self):
        # A name qflag sees by its alias: each dot file in a directory of its own.
        cases = [("host", None), ("samba", None), ("hostx", b"0x20")]
        for origin, value in cases:
            with self.subTest(origin=origin):
                sub = origin.upper()
                os.mkdir(os.path.join(self.host_dir, sub))
                self.user.own(os.path.join(self.host_dir, sub))
                rel = sub + "\\.profile"
                if origin == "samba":
                    self.samba_file(rel)
                else:
                    self.host_file(os.path.join(sub, ".profile"), value)
                start = HIDDEN if origin == "host" else HIDDEN | ARCHIVE
                out = self.qflag("root", sub + "\\*.*")
                alias = out.decode("cp437").split()[0]
                self.assertNotIn(".", alias[:1])
                listed = sub + "\\" + alias
                self.assertEqual(listing_attr(self.qflag("root", listed), alias)[0], start)
                self.assertEqual(self.server.allinfo(self.smb_name(rel))[0] & DOS_BITS, start)
                for runner in self.RUNNERS:
                    # Taking hidden off a dot name cannot show on either side:
                    # qflag reports it refused.
                    out = self.qflag(runner, listed + "/HN")
                    self.assertIn(b"Error 5 resetting attribute for file", out)
                    self.assertEqual(self.server.allinfo(self.smb_name(rel))[0] & DOS_BITS, start)
                self.server.setmode(self.smb_name(rel), "-h")
                self.assertEqual(listing_attr(self.qflag("root", listed), alias)[0], start)
                self.assertEqual(self.server.allinfo(self.smb_name(rel))[0] & DOS_BITS, start)
                out = self.qflag("owner", listed + "/SY")
                self.assertEqual(listing_attr(out, alias), (start | SYSTEM, True))
                self.assertEqual(self.server.allinfo(self.smb_name(rel))[0] & DOS_BITS,
                                 start | SYSTEM)
