"""A local user made for a test, to run the tools as a file's owner rather
than as root (who is never refused by the host)."""
import os
import pwd
import subprocess
import time


class HostUser:
    """A user named `name` and this process's id, made with useradd when it
    does not exist and removed again by remove(). Each test module uses a
    name of its own and each run its own number, so that neither modules
    nor two runs of the suite at the same time (a developer's beside CI's)
    ever share one: Samba's login of one run would fail on the other's
    password."""

    def __init__(self, name):
        name = f"{name}-{os.getpid()}"
        self.name = name
        entry = None
        # Another test's useradd, or another suite's, may hold the lock on
        # /etc/passwd; a minute of tries only ends a lock that never goes.
        for _ in range(300):
            try:
                entry = pwd.getpwnam(name)
                break
            except KeyError:
                p = subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                                    "--shell", "/usr/sbin/nologin", name], capture_output=True)
                if p.returncode != 0:
                    time.sleep(0.2)
        if entry is None:
            raise AssertionError(f"useradd {name}: {p.stderr.decode(errors='replace')}")
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def own(self, *paths):
        for p in paths:
            os.chown(p, self.uid, self.gid, follow_symlinks=False)

    def argv(self, argv):
        """argv run as this user, with none of root's groups."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", *argv]

    def remove(self):
        for _ in range(300):
            if subprocess.run(["userdel", self.name], capture_output=True).returncode in (0, 6):
                return  # removed, or not there at all
            time.sleep(0.2)
