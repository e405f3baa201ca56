#!/usr/bin/env python3
"""A share as a drive (smb://) against smbclient on the same directory of a
private loopback smbd, timed in the same run. Run as root (it makes a user
and starts smbd as the Samba test does, in a network namespace of its own
that both contestants join).

    bench/smb_bench.py [files] [build directory]

Two pairs, over `files` files (10,000 by default) in one directory:
- listing: qflag 'S:\\*.*' against smbclient -c 'ls';
- a change of every file: qflag 'S:\\*.*' /HY (then /HN) against smbclient
  running setmode +h (then -h) for each file in one session.
Each pair runs in turns, five rounds after one to warm up; the median
round's ratio (qflag's time over smbclient's: below 1.0, qflag is faster)
is printed beside the target. Ratios are printed, never asserted."""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from hostuser import HostUser  # noqa: E402
from test_samba import PASSWORD, SambaServer  # noqa: E402

ROUNDS = 5


def timed(argv, env=None, stdin=None):
    start = time.perf_counter()
    p = subprocess.run(argv, env=env, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if p.returncode != 0 or b"NT_STATUS_" in p.stdout + p.stderr:
        sys.exit(f"{argv[0]} failed ({p.returncode}): {(p.stdout + p.stderr)[-2000:].decode()}")
    return took


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    files = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "build")
    qflag = os.path.join(build, "qflag")
    if os.geteuid() != 0:
        sys.exit("run as root: the bench makes a user and starts smbd")
    user = HostUser("qtools-smbbench")
    server = SambaServer(user)
    private = tempfile.mkdtemp(prefix="qtools-smbbench-")
    try:
        server.start()
        share_dir = os.path.join(server.share, "MANY")
        os.mkdir(share_dir)
        names = ["F%05d.DAT" % i for i in range(files)]
        for n in names:
            open(os.path.join(share_dir, n), "wb").close()
        user.own(share_dir, *[os.path.join(share_dir, n) for n in names])
        auth = os.path.join(private, "auth")
        with open(auth, "w") as f:
            f.write(f"username = {user.name}\npassword = {PASSWORD}\n")
        os.chmod(auth, 0o600)
        conf = os.path.join(private, "client.conf")
        with open(conf, "w") as f:
            f.write("[global]\n\tname resolve order = host\n")
        q_env = dict(os.environ, QTOOLS_DRIVES=f"S=smb://127.0.0.1:{server.port}/share/MANY",
                     QTOOLS_SMB_AUTH=auth, QTOOLS_SMB_CONF=conf, QTOOLS_SPEAKER="off",
                     KRB5CCNAME="FILE:" + os.path.join(private, "none"))
        client = ["smbclient", "//127.0.0.1/share", "-p", str(server.port), "-A", auth, "-s", conf,
                  "-m", "SMB3"]

        net = server.in_namespace

        def q_list():
            return timed(net([qflag, "S:\\*.*"]), q_env)

        def c_list():
            return timed(net(client + ["-D", "MANY", "-c", "ls"]))

        flip = {"q": False, "c": False}

        def q_change():
            flip["q"] = not flip["q"]
            return timed(net([qflag, "S:\\*.*", "/HY" if flip["q"] else "/HN"]), q_env)

        def c_change():
            flip["c"] = not flip["c"]
            mode = "+h" if flip["c"] else "-h"
            script = "".join(f"setmode {n} {mode}\n" for n in names).encode()
            return timed(net(client + ["-D", "MANY"]), stdin=script)

        print(f"{files} files on a loopback smbd, {ROUNDS} rounds after one to warm up")
        for what, ours, theirs, peer, target in [
                ("listing", q_list, c_list, "smbclient -c ls", "at most 1.5"),
                ("change of every file", q_change, c_change, "smbclient setmode per file",
                 "at most 1.0")]:
            ours()
            theirs()
            ratios, q_times, c_times = [], [], []
            for _ in range(ROUNDS):
                q, c = ours(), theirs()
                q_times.append(q)
                c_times.append(c)
                ratios.append(q / c)
            print(f"{what}: qflag {median(q_times):.3f} s, {peer} {median(c_times):.3f} s, "
                  f"ratio {median(ratios):.2f} (target {target})")
    finally:
        server.cleanup()
        user.remove()
        subprocess.run(["rm", "-rf", private])


if __name__ == "__main__":
    main()
