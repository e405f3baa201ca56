"""A local user made for a test, to run the tools as a file's owner rather
than as root (who is never refused by the host)."""
import os
import pwd
import subprocess


class HostUser:
    """The user `name`, made with useradd when it does not exist and removed
    again by remove(). Each test module uses a name of its own, so that
    modules running at the same time never share one."""

    def __init__(self, name):
        self.name = name
        try:
            pwd.getpwnam(name)
        except KeyError:
            subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                            "--shell", "/usr/sbin/nologin", name],
                           check=True, capture_output=True)
        entry = pwd.getpwnam(name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def own(self, *paths):
        for p in paths:
            os.chown(p, self.uid, self.gid, follow_symlinks=False)

    def argv(self, argv):
        """argv run as this user, with none of root's groups."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", *argv]

    def remove(self):
        subprocess.run(["userdel", self.name], capture_output=True)
