"""The tools on a share mounted by the kernel's SMB client (cifs, Debian's
6.12 kernel in a QEMU guest): the attribute word they list and change is
the server's, through user.cifs.dosattrib.

The guest runs this host's smbd on its own loopback, over a tmpfs whose
user.DOSATTRIB holds the table's starting bits, and mounts the share; the
table of commands runs on the mount and on a reference drive here
(user.DOSATTRIB), and both must print the same. What the server then
holds, as smbclient's allinfo reports it, and the dates on the server's
files, are what the reference holds; a user who may not write a file is
refused by the client (Error 5) and the server's word stays as it was.
"""
import re
import shlex
import unittest

from harness import program
import storecases as cases
import vm

PASSWORD = "qtools-Cifs-1"
CONFIG = """[global]
  server role = standalone server
  security = user
  passdb backend = tdbsam:/run/smb/private/passdb.tdb
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  lock directory = /run/smb/lock
  state directory = /run/smb/state
  cache directory = /run/smb/cache
  pid directory = /run/smb/pid
  private dir = /run/smb/private
  ncalrpc dir = /run/smb/ncalrpc
  binddns dir = /run/smb/binddns
  log file = /run/smb/log/smbd.log
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  usershare path =
  rpc start on demand helpers = no
[share]
  path = /run/share
  read only = no
"""


def fill_share():
    """Shell lines that make FILES in /run/share with their bits."""
    lines = []
    for rel, (content, bits) in cases.FILES.items():
        path = shlex.quote("/run/share/" + rel.rstrip("/"))
        if content is None:
            lines.append(f"mkdir -p {path}")
            continue
        lines.append(f"printf %s {shlex.quote(content)} >{path}")
        if bits:
            lines.append(f"setfattr -n user.DOSATTRIB -v '\"0x{bits:x}\"' {path}")
    return "\n".join(lines) + "\n"


SCRIPT = """mkdir -p /run/share /run/smb/lock /run/smb/state /run/smb/cache /run/smb/pid \\
  /run/smb/private /run/smb/ncalrpc /run/smb/binddns /run/smb/log
cat >/run/smb/smb.conf <<'END'
{config}END
{fill}
printf '%s\\n%s\\n' {password} {password} | smbpasswd -c /run/smb/smb.conf -s -a root >/dev/null
smbd --foreground --no-process-group -s /run/smb/smb.conf </dev/null >/run/smb/log/stdout 2>&1 &
for i in $(seq 6000); do  # only a hang reaches the end: a busy host slows the guest
  bash -c 'exec 3<>/dev/tcp/127.0.0.1/445' 2>/dev/null && break
  sleep 0.1
done
mount -t cifs //127.0.0.1/share /run/mnt -o ip=127.0.0.1,username=root,password={password},vers=3.1.1 \\
  || {{ dmesg | tail -20; cat /run/smb/log/smbd.log; exit 1; }}
{commands}
{stranger}
umount /run/mnt
cd /run/share
for f in $(find . -type f | sort); do
  name=$(echo "${{f#./}}" | tr / '\\\\')
  printf '%s %s ' "${{f#./}}" "$(stat -c %Y "$f")" >>$OUT/server
  smbclient -s /run/smb/smb.conf -U root%{password} //127.0.0.1/share \\
    -c "allinfo \\"$name\\"" 2>/dev/null | grep '^attributes:' >>$OUT/server
done
"""


# Run after the table by a user who may not write the mount's files: the
# client refuses the attribute, and nothing changes on the server.
AS_STRANGER = ("qflag", "C:\\README.TXT", "/HN")


class CifsMount(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("qflag", "qstamp", "qtoday"):
            program(name)
        cls.kernel = vm.Kernel("linux-image-6.12-amd64")

    def test_the_tools_on_a_cifs_mount_keep_the_bits_on_the_server(self):
        n = len(cases.COMMANDS)
        stranger = cases.command_line(n, AS_STRANGER,
                                      prefix="setpriv --reuid=4242 --regid=4242 --clear-groups ")
        script = SCRIPT.format(config=CONFIG, fill=fill_share(), password=PASSWORD,
                               commands=cases.guest_commands(), stranger=stranger)
        guest = vm.Guest(self.kernel, ["cifs", "cmac", "gcm", "ghash_generic", "ccm", "md4", "nls_utf8"], memory=768)
        self.addCleanup(guest.cleanup)
        guest.run(script)

        ref = cases.reference_drive(self)

        def outputs(i):
            return (guest.read(f"{i}.out", "rb"), int(guest.read(f"{i}.rc")), guest.read(f"{i}.err"))

        cases.check_same_runs(self, outputs, ref.root)
        server = {}
        for line in guest.read("server").splitlines():
            m = re.match(r"^(\S+) (\d+) attributes: .*\((\w+)\)$", line)
            self.assertIsNotNone(m, line)
            server[m.group(1)] = (int(m.group(3), 16) & cases.DOS_BITS, int(m.group(2)))
        self.assertEqual(cases.redated(server), cases.redated(cases.reference_bits(ref.root)))
        out = guest.read(f"{n}.out", "rb").decode("cp437")
        self.assertIn("Error 5", out)
        self.assertNotIn("UPDATED", out)


if __name__ == "__main__":
    unittest.main()
