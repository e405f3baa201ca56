"""A share as a drive without a mount: QTOOLS_DRIVES='S=smb://...' against a
private smbd (the Samba test's: a host user per run, a private smb.conf, a
network namespace of its own, which the tools join to reach it).

What the four tools list on the share must be what they list on the same
directory as a host drive (the host kind reads Samba's user.DOSATTRIB); what
they change, `smbclient -c 'allinfo NAME'` must report; and a share that
cannot be reached, or that refuses the login, follows the rule for a drive
that cannot be opened. A machine where smbd cannot start fails the test.
"""
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

from harness import TRACED_ENV, Result, program, run
from hostuser import HostUser
from terminal import Terminal, wait_for
from test_samba import PASSWORD, SambaServer

ARCHIVE, READONLY, HIDDEN, SYSTEM = 0x20, 0x01, 0x02, 0x04
DOS_BITS = 0x27

CLIENT_CONF = "[global]\n\tclient min protocol = SMB2\n\tname resolve order = host\n"


# Nothing listens there in the server's namespace, which is nobody else's.
CLOSED_PORT = 1
SILENT_PORT = 4450

class GuestServer(SambaServer):
    """The private smbd with its share open to guests, who are the test's
    user on the host."""

    def _write_config(self):
        super()._write_config()
        with open(self.conf) as f:
            text = f.read()
        text = text.replace("[global]\n", "[global]\n  map to guest = Bad User\n"
                            f"  guest account = {self.user.name}\n", 1)
        text = text.replace("  read only = no\n", "  read only = no\n  guest ok = yes\n")
        with open(self.conf, "w") as f:
            f.write(text)


class ShareTest(unittest.TestCase):
    """One private smbd for the class; each test works in a directory of its
    own on the share, with an authentication file and a client
    configuration of its own."""

    SERVER = SambaServer

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise AssertionError("the SMB drive test makes a user and starts smbd: run it as root")
        cls.user = HostUser("qtools-smbd")
        cls.server = cls.SERVER(cls.user)
        try:
            cls.server.start()
        except BaseException:
            cls.server.cleanup()
            cls.user.remove()
            raise
        cls.private = tempfile.mkdtemp(prefix="qtools-smbclient-")
        cls.auth = os.path.join(cls.private, "auth")
        with open(cls.auth, "w") as f:
            f.write(f"username = {cls.user.name}\npassword = {PASSWORD}\n")
        os.chmod(cls.auth, 0o600)
        cls.conf = os.path.join(cls.private, "client.conf")
        with open(cls.conf, "w") as f:
            f.write(CLIENT_CONF)

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.user.remove()
        subprocess.run(["rm", "-rf", cls.private])

    def setUp(self):
        self.dir = self.id().rsplit(".", 1)[1][5:13].upper()
        self.host_dir = os.path.join(self.server.share, self.dir)
        os.mkdir(self.host_dir)
        self.user.own(self.host_dir)

    def url(self, sub=""):
        return f"smb://127.0.0.1:{self.server.port}/share/{self.dir}" + (f"/{sub}" if sub else "")

    def env(self, **extra):
        # Under AddressSanitizer, the leak check at exit walks the dynamic TLS
        # of the libraries the SMB library loads; with Debian 12's current
        # glibc, GCC 12's runtime reads that bookkeeping wrong and its tracer
        # crashes (exit 1, "Tracer caught signal 11") though nothing leaked.
        # Without the interception those blocks are not tracked at all.
        env = {"QTOOLS_SMB_AUTH": self.auth, "QTOOLS_SMB_CONF": self.conf,
               "KRB5CCNAME": "FILE:" + os.path.join(self.private, "no-ticket"),
               "ASAN_OPTIONS": "intercept_tls_get_addr=0"}
        env.update(extra)
        return env

    def in_server_net(self, argv, drives, env):
        """argv run in the server's network namespace, as harness.run runs."""
        full_env = dict(os.environ)
        full_env.setdefault("QTOOLS_SPEAKER", "off")
        full_env["QTOOLS_DRIVES"] = ";".join(f"{k}={v}" for k, v in drives.items())
        full_env.update(self.env(**(env or {})))
        p = subprocess.run(self.server.in_namespace(argv), cwd=self.private, env=full_env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return Result(p.returncode, p.stdout, p.stderr)

    def on_share(self, tool, *words, drives=None, env=None):
        return self.in_server_net([program(tool), *words], drives or {"S": self.url()}, env)

    def on_host(self, tool, *words, **kw):
        return run(tool, *words, drives={"S": self.host_dir}, cwd=self.private, **kw)

    def add(self, rel, data=b"data", dosattrib=None, mtime=None):
        path = os.path.join(self.host_dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if dosattrib is not None:
            os.setxattr(path, "user.DOSATTRIB", dosattrib)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        self.user.own(path, os.path.dirname(path))
        return path

    def allinfo(self, rel):
        """The attribute word Samba reports, and the file's write time."""
        out = self.server.client(f'allinfo "{self.dir}\\{rel}"')
        attr = re.search(r"^attributes:.*\(([0-9a-f]+)\)$", out, re.M)
        if attr is None:
            raise AssertionError(f"allinfo {rel}: {out}")
        return int(attr.group(1), 16)


def noon(y, m, d):
    return time.mktime((y, m, d, 12, 0, 0, 0, 0, -1))


class ListSelectChange(ShareTest):
    def make_tree(self):
        self.add("A.TXT", b"a" * 10, b"0x21", noon(2020, 5, 1))
        self.add("b.txt", b"b" * 200, b"0x2", noon(2021, 6, 2))
        self.add("long file name.txt", b"l", None, noon(2019, 7, 3))
        self.add("caf\u00e9.dat", b"cc", b"0x24", noon(2018, 8, 4))
        self.add(".profile", b"p", None, noon(2017, 9, 5))
        self.add("SUB/IN.TXT", b"in", b"0x20", noon(2016, 10, 6))
        self.add("SUB/Deep name.doc", b"deep", b"0x1", noon(2015, 11, 7))

    def test_the_share_lists_as_its_directory_does_as_a_host_drive(self):
        self.make_tree()
        cases = [("qflag", ["S:\\*.*", "/S"]), ("qflag", ["S:\\*.*", "/S/SH"]),
                 ("qflag", ["S:\\*.*", "/S/SR/SA"]), ("qflag", ["S:\\SUB\\*.DOC"]),
                 ("qstamp", ["S:\\*.*", "/T"]), ("qflag", ["S:\\*.*", "/S", "/D:)01-01-19"]),
                 ("qflag", ["S:\\*.*", "/S/SZ:)100"])]
        for tool, words in cases:
            with self.subTest(tool=tool, words=words):
                share, host = self.on_share(tool, *words), self.on_host(tool, *words)
                self.assertEqual((share.code, share.out), (host.code, host.out), share.err)
                self.assertNotIn(b"Changed 0 of 0", share.out)

    def test_changes_reach_the_server(self):
        self.make_tree()
        steps = [("A.TXT", "/RN", ARCHIVE), ("A.TXT", "/HY/SY", ARCHIVE | HIDDEN | SYSTEM),
                 ("A.TXT", "/RN/HN/SN/AN", 0), ("A.TXT", "/RY", READONLY),
                 ("A.TXT", "/RN", 0), ("A.TXT", "/AY", ARCHIVE),
                 ("SUB\\IN.TXT", "/RY/HY", ARCHIVE | READONLY | HIDDEN)]
        for name, switches, after in steps:
            with self.subTest(name=name, switches=switches):
                r = self.on_share("qflag", "S:\\" + name, switches)
                self.assertEqual(r.code, 0, r.err)
                self.assertIn(b"-- UPDATED", r.out)
                rel = name.replace("\\", "/")
                word = self.allinfo(name)
                self.assertEqual(word & DOS_BITS, after, f"Samba shows {word:#x}")
                # Nothing set at all is Samba's NORMAL word.
                self.assertEqual(word == 0x80, after == 0)
                # The host kind, reading user.DOSATTRIB, sees what the share does.
                self.assertEqual(self.on_host("qflag", "S:\\" + name).out,
                                 self.on_share("qflag", "S:\\" + name).out, rel)
        # A change to what is there already changes nothing.
        r = self.on_share("qflag", "S:\\A.TXT", "/AY")
        self.assertTrue(r.out.startswith(b"\r\nChanged 0 of 1 files"), r.out)

    def test_a_root_whose_path_has_blanks_and_accents(self):
        self.add("My Caf\u00e9 #1/IN.TXT", b"in")
        drives = {"S": self.url("My Caf\u00e9 #1")}
        r = self.on_share("qflag", "S:\\*.*", "/RY", drives=drives)
        self.assertEqual(r.code, 0, r.err)
        self.assertIn(b"IN.TXT", r.out)
        self.assertEqual(self.allinfo("My Caf\u00e9 #1\\IN.TXT") & DOS_BITS, READONLY)

    def test_a_change_the_server_refuses_answers_5(self):
        # Samba lets only a file's owner change its DOS attributes.
        path = self.add("ROOTS.TXT", b"r", b"0x20")
        os.chown(path, 0, 0)
        r = self.on_share("qflag", "S:\\ROOTS.TXT", "/HY")
        self.assertIn(b"Error 5 resetting attribute for file S:\\ROOTS.TXT", r.out)
        self.assertNotIn(b"UPDATED", r.out)
        self.assertEqual(self.allinfo("ROOTS.TXT"), ARCHIVE)

    def test_a_directory_the_server_will_not_list_shows_empty(self):
        self.add("TOP.TXT", b"t")
        self.add("LOCKED/IN.TXT", b"i")
        locked = os.path.join(self.host_dir, "LOCKED")
        os.chown(locked, 0, 0)
        os.chmod(locked, 0o700)
        r = self.on_share("qflag", "S:\\*.*", "/S")
        self.assertEqual(r.code, 0, r.err)
        self.assertIn(b"TOP.TXT", r.out)
        self.assertNotIn(b"IN.TXT", r.out)
        self.assertEqual(r.err.count(b"qtools: cannot read directory "), 1, r.err)
        self.assertIn(b"/LOCKED: Permission denied", r.err)

    def test_odd_names_are_reached_and_windows_bits_go_as_smbclient_sends_them(self):
        self.add("W1.TXT", b"w", b"0x1020")
        self.add("W2.TXT", b"w", b"0x1020")
        self.add("long file name.txt", b"l")
        self.add("caf\u00e9.dat", b"cc")
        listed = self.on_share("qflag", "S:\\*.*").text
        alias = next(w for w in listed.split() if w.startswith("LONGF"))
        for typed, rel, switches, after in [(alias, "long file name.txt", "/SY", SYSTEM),
                                            ("CAF?.DAT", "caf\u00e9.dat", "/RY", READONLY)]:
            with self.subTest(name=rel):
                r = self.on_share("qflag", "S:\\" + typed, switches)
                self.assertIn(b"-- UPDATED", r.out, r.err)
                word = self.allinfo(rel)
                self.assertEqual(word & DOS_BITS, after, f"{word:#x}")
        # A bit of Windows' beside DOS's: the word qflag sends is the one
        # smbclient's setmode sends.
        self.server.setmode(f"{self.dir}\\W1.TXT", "+h")
        self.assertIn(b"-- UPDATED", self.on_share("qflag", "S:\\W2.TXT", "/HY").out)
        self.assertEqual(self.allinfo("W2.TXT"), self.allinfo("W1.TXT"))

    def test_qstamp_redates_and_every_attribute_stays(self):
        self.add("R.TXT", b"r", b"0x21", noon(2020, 1, 1))
        self.add("N.TXT", b"n", None, noon(2020, 1, 1))
        r = self.on_share("qstamp", "S:\\*.TXT", "/N:03-04-05", "/I:10:20")
        self.assertEqual(r.code, 0, r.err)
        self.assertIn(b"Selected 2 files", r.out)
        for name, word in [("R.TXT", 0x21), ("N.TXT", 0x80)]:
            with self.subTest(name=name):
                self.assertEqual(self.allinfo(name), word)
                mtime = os.stat(os.path.join(self.host_dir, name)).st_mtime
                self.assertEqual(time.localtime(mtime)[:5], (2005, 3, 4, 10, 20))

    def test_qtoday_makes_and_finds_its_marker(self):
        r = self.on_share("qtoday", "S:\\QTODAY.DAT", "/T")
        self.assertEqual(r.code, 1, r.err)
        path = os.path.join(self.host_dir, "QTODAY.DAT")
        self.assertEqual(os.path.getsize(path), 0)
        self.assertEqual(self.allinfo("QTODAY.DAT"), ARCHIVE)
        self.assertEqual(time.localtime(os.stat(path).st_mtime)[:3], time.localtime()[:3])
        self.assertEqual(self.on_share("qtoday", "S:\\QTODAY.DAT").code, 0)
        self.assertEqual(self.on_share("qtoday", "S:\\QTODAY.DAT", "/R").code, 0)
        self.assertEqual(self.on_share("qtoday", "S:\\QTODAY.DAT", "/N").code, 1)
        self.assertEqual(self.allinfo("QTODAY.DAT"), ARCHIVE)

    def test_qspace_measures_the_share_as_smbclient_does(self):
        r = self.on_share("qspace", "S:")
        self.assertEqual(r.code, 0, r.err)
        du = re.search(r"(\d+) blocks of size (\d+)\. (\d+) blocks available",
                       self.server.client("du"))
        blocks, size = int(du.group(1)), int(du.group(2))
        total = re.search(rb"Total space on drive is +(\d+)", r.out)
        self.assertEqual(int(total.group(1)), blocks * size, r.out)

    def test_the_hosts_configuration_is_never_read(self):
        r = self.in_server_net(["strace", "-f", "-e", "trace=open,openat", "-o", "/dev/stderr",
                                program("qflag"), "S:\\*.*"], {"S": self.url()}, TRACED_ENV)
        self.assertEqual(r.code, 0, r.err[-2000:])
        opened = r.err.decode(errors="replace")
        self.assertNotIn("/etc/samba/smb.conf", opened)
        self.assertNotIn(os.path.expanduser("~/.smb"), opened)
        # The library's one configuration: the tools' private HOME, whose
        # .smb/smb.conf is QTOOLS_SMB_CONF.
        self.assertRegex(opened, r"qtools-smb-\w+/\.smb/smb\.conf")


class ShareThatCannotBeUsed(ShareTest):
    """Unreachable, refused, or named with a password: as the current drive
    the program does not start; as another drive its names answer 15."""

    def other_drive(self, url, env=None):
        return self.on_share("qtoday", "S:QTODAY.DAT", drives={"C": self.host_dir, "S": url},
                             env=env)

    def current_drive(self, url, env=None):
        # The first drive named is current: the start directory is on neither.
        return self.on_share("qflag", "*.*", "/HY", drives={"S": url, "C": self.host_dir}, env=env)

    def test_unreachable_or_refused(self):
        port = CLOSED_PORT
        bad = os.path.join(self.private, "wrong-password")
        with open(bad, "w") as f:
            f.write(f"username = {self.user.name}\npassword = not-{PASSWORD}\n")
        os.chmod(bad, 0o600)
        self.add("KEEP.TXT")
        cases = [("unreachable", f"smb://127.0.0.1:{port}/share", {}),
                 ("wrong password", self.url(), {"QTOOLS_SMB_AUTH": bad}),
                 ("missing directory", self.url("MISSING"), {})]
        for what, url, env in cases:
            with self.subTest(what=what):
                r = self.other_drive(url, env)
                self.assertEqual((r.code, r.out),
                                 (1, b"DOS file error 15 creating log file S:QTODAY.DAT\r\n"), r.err)
                self.assertIn(b"qtools: drive S: smb://127.0.0.1:", r.err)
                r = self.current_drive(url, env)
                self.assertEqual((r.code, r.out), (2, b""), r.err)
                self.assertIsNone(self.host_attr("KEEP.TXT"))

    def test_a_server_that_never_answers_is_given_up(self):
        # It takes the connection and says nothing: the login waits out the
        # drive's timeout, and the drive is one that cannot be opened.
        listen = ("import socket, time\n"
                  f"s = socket.socket(); s.bind(('127.0.0.1', {SILENT_PORT})); s.listen(4)\n"
                  "print('ready', flush=True); time.sleep(600)\n")
        silent = subprocess.Popen(self.server.in_namespace(["python3", "-c", listen]),
                                  stdout=subprocess.PIPE)
        try:
            self.assertEqual(silent.stdout.readline(), b"ready\n")
            r = self.other_drive(f"smb://127.0.0.1:{SILENT_PORT}/share")
        finally:
            silent.kill()
            silent.wait()
        self.assertEqual((r.code, r.out),
                         (1, b"DOS file error 15 creating log file S:QTODAY.DAT\r\n"), r.err)
        self.assertIn(b"Connection timed out", r.err)

    def host_attr(self, name):
        try:
            return os.getxattr(os.path.join(self.host_dir, name), "user.DOSATTRIB")
        except OSError:
            return None

    def test_a_password_in_the_url_is_refused_unseen(self):
        url = f"smb://{self.user.name}:Secret-Word-7@127.0.0.1:{self.server.port}/share"
        for r in (self.other_drive(url), self.current_drive(url)):
            self.assertNotIn(b"Secret-Word-7", r.err + r.out)
            self.assertIn(b"a password does not belong in QTOOLS_DRIVES", r.err)
        self.assertEqual(self.current_drive(url).code, 2)

    def test_an_auth_file_others_may_read_stops_the_run(self):
        loose = os.path.join(self.private, "loose")
        with open(loose, "w") as f:
            f.write(f"username = {self.user.name}\npassword = {PASSWORD}\n")
        for mode in (0o644, 0o640, 0o604):
            with self.subTest(mode=oct(mode)):
                os.chmod(loose, mode)
                r = self.other_drive(self.url(), {"QTOOLS_SMB_AUTH": loose})
                self.assertEqual((r.code, r.out), (2, b""))
                self.assertEqual(r.err.count(b"\n"), 1, r.err)
                self.assertIn(b"may be read by others than its owner", r.err)

    def test_without_credentials_guest_is_said_once(self):
        env = {"QTOOLS_SMB_AUTH": ""}
        r = self.on_share("qtoday", "C:QTODAY.DAT",
                          drives={"C": self.host_dir, "S": self.url(), "T": self.url()}, env=env)
        self.assertEqual(r.code, 1, r.err)
        # The private smbd maps no one to guest: both drives are refused.
        self.assertEqual(r.err.count(b"guest"), 1, r.err)
        self.assertEqual(r.err.count(b"qtools: drive "), 2, r.err)


class Guest(ShareTest):
    """No ticket and no authentication file: the share is reached as guest,
    which stderr says once however many shares there are."""

    SERVER = GuestServer

    def test_guest_lists_and_changes(self):
        self.add("G.TXT", b"g")
        env = {"QTOOLS_SMB_AUTH": ""}
        drives = {"S": self.url(), "T": self.url()}
        r = self.on_share("qflag", "T:\\G.TXT", "/HY", drives=drives, env=env)
        self.assertEqual(r.code, 0, r.err)
        self.assertIn(b"-- UPDATED", r.out)
        self.assertEqual(r.err.count(b"\n"), 1, r.err)
        self.assertIn(b"guest", r.err)
        self.assertEqual(self.allinfo("G.TXT") & DOS_BITS, HIDDEN)


class LibraryAtRunTime(unittest.TestCase):
    def test_the_tools_do_not_link_the_smb_library(self):
        # It is loaded when a share is mapped, so a machine without it runs
        # the tools on every other drive.
        for tool in ("qflag", "qstamp", "qspace", "qtoday"):
            with self.subTest(tool=tool):
                p = subprocess.run(["ldd", program(tool)], capture_output=True, text=True)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertNotIn("libsmbclient", p.stdout)


class ConnectionDropped(ShareTest):
    """The server goes away while qflag asks about the first file: every
    change after that answers 21 (drive not ready) and none is reported
    UPDATED."""

    def test_changes_after_the_drop_answer_21(self):
        for name in ("A.TXT", "B.TXT"):
            self.add(name, b"x")
        env = dict(self.env(), QFLAG=program("qflag"), QTOOLS_DRIVES="S=" + self.url())
        env["NET"] = str(self.server.proc.pid)
        script = ('sh -c \'echo $$ > "$DIR/pid"; exec nsenter -t "$NET" -n "$QFLAG" "$@"\' '
                  'q "S:\\*.TXT" /P/HY '
                  '> "$DIR/out" 2> "$DIR/err"; echo $? > "$DIR/code"')
        term = Terminal(script, env=env)
        self.addCleanup(term.close)
        term.file("out", lambda t: "A.TXT ?" in t)
        term.blocked_on_key()
        # smbd and the child that serves this client, at once.
        os.killpg(self.server.proc.pid, signal.SIGKILL)
        self.server.stop()
        term.keys("y")
        term.file("out", lambda t: "B.TXT ?" in t)
        term.blocked_on_key()
        term.keys("y")
        self.assertEqual(term.exit_code(), 0)
        with open(term.path("out"), "rb") as f:
            out = f.read()
        self.assertIn(b"Error 21 resetting attribute for file S:\\A.TXT", out)
        self.assertIn(b"Error 21 resetting attribute for file S:\\B.TXT", out)
        self.assertNotIn(b"UPDATED", out)
        self.assertIn(b"Changed 0 of 2", out)


if __name__ == "__main__":
    unittest.main()
