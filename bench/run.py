#!/usr/bin/env python3
"""The tools against the limit walk and against the programs a user would
pick for the same job, measured in turn in the same rounds.

    python3 bench/run.py [--build build] [--data DIR] [--rounds 11]
                         [--no-strace] [--big]

Builds the data sets once under --data (kept for the next run), the limit
walk (bench/limit.c) next to them, and installs attr and bfs with apt-get
where they are missing. Each round runs every contestant of a job once,
the order turning from round to round; a ratio is taken pair by pair inside
a round and the median over the rounds is printed, so a machine whose speed
drifts still gives fair ratios. Peak memory is the largest resident size of
the job's processes. System calls per file come from a full `strace -f`
trace of one run of each contestant (strace's own summary leaves out
getxattrat and setxattrat).
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

TREE_FILES = 100_000
TREE_FANOUT = (10, 10, 19)  # 10 + 100 + 1,900 directories
FLAT_FILES = 20_000
PREFIX_FILES = 100_000
BIG_TREE_FILES = 1_000_000
BIG_FLAT_FILES = 500_000
LONG_PREFIX = "quarterly_statement_of_accounts_for_the_northern_region_"


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- set-up

def ensure_peers():
    missing = [pkg for pkg, prog in (("attr", "getfattr"), ("bfs", "bfs"), ("strace", "strace"))
               if shutil.which(prog) is None]
    if not missing:
        return
    log(f"installing {' '.join(missing)}")
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y"] + missing, check=True, env=env,
                   stdout=subprocess.DEVNULL)


def build_limit(data):
    exe = os.path.join(data, "limit")
    src = os.path.join(HERE, "limit.c")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        subprocess.run(["cc", "-O2", "-Wall", "-o", exe, src], check=True)
    return exe


def mixed_name(i):
    """Names of every kind DOS sees: 8.3 in both cases, long names, blanks,
    several dots."""
    kind = i % 6
    if kind == 0:
        return f"F{i:07d}.TXT"
    if kind == 1:
        return f"f{i:07d}.dat"
    if kind == 2:
        return f"Report for customer {i}.docx"
    if kind == 3:
        return f"backup.{i}.tar.gz"
    if kind == 4:
        return f"a_rather_long_file_name_{i}.text"
    return f"Mixed{i % 1000}.{i}"


def make_tree(root, files):
    dirs = []
    for a in range(TREE_FANOUT[0]):
        da = os.path.join(root, f"Dir{a}" if a % 2 else f"DIR{a}")
        dirs.append(da)
        for b in range(TREE_FANOUT[1]):
            db = os.path.join(da, f"level two {b}" if b % 3 == 0 else f"SUB{b:02d}")
            dirs.append(db)
            for c in range(TREE_FANOUT[2]):
                dirs.append(os.path.join(db, f"leaf.{c}.d" if c % 4 == 0 else f"L{c:03d}"))
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    for i in range(files):
        path = os.path.join(dirs[i % len(dirs)], mixed_name(i))
        fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
        if i % 7 == 0:
            os.write(fd, b"x" * (i % 5000))
        os.close(fd)
        if i % 5 == 0:
            os.setxattr(path, "user.DOSATTRIB", b"0x20", follow_symlinks=False)
    return len(dirs)


def make_flat(root, files, name):
    os.makedirs(root, exist_ok=True)
    for i in range(files):
        os.close(os.open(os.path.join(root, name(i)), os.O_WRONLY | os.O_CREAT, 0o644))


SET_INODES = {"tree": TREE_FILES, "flat": FLAT_FILES, "small": 20, "prefix": PREFIX_FILES,
              "bigtree": BIG_TREE_FILES, "bigflat": BIG_FLAT_FILES, "bighalf": BIG_FLAT_FILES,
              "coldtree": TREE_FILES}


def check_room(pending):
    """Stops before building what the data's filesystem has no inodes for:
    a tmpfs has a fixed number (the --big sets alone take 2.2 million), and
    running out halfway left a set half built and every other user of that
    filesystem failing too."""
    need = {}
    for name, path in pending.items():
        top = os.path.dirname(path)
        # A tree holds a directory for every 50 files or so; a margin covers it.
        need[top] = need.get(top, 0) + SET_INODES[name] * 105 // 100 + 100
    for top, count in need.items():
        st = os.statvfs(top)
        if st.f_files and st.f_favail < count:
            sys.exit(f"bench: {top} has {st.f_favail:,} free inodes and the data sets to build "
                     f"there need about {count:,}: give --data (or --cold-data) a filesystem "
                     f"with more, e.g. mount -t tmpfs -o size=8G,nr_inodes=4M tmpfs DIR")


def data_sets(data, big, cold):
    sets = {
        "tree": (os.path.join(data, "tree"), lambda p: make_tree(p, TREE_FILES)),
        "flat": (os.path.join(data, "flat"),
                 lambda p: make_flat(p, FLAT_FILES, lambda i: f"F{i:06d}.DAT")),
        "small": (os.path.join(data, "small"),
                  lambda p: make_flat(p, 20, lambda i: f"FILE{i:02d}.TXT")),
        "prefix": (os.path.join(data, "prefix"),
                   lambda p: make_flat(p, PREFIX_FILES, lambda i: f"{LONG_PREFIX}{i:06d}.csv")),
    }
    if big:
        sets["bigtree"] = (os.path.join(data, "bigtree"), lambda p: make_tree(p, BIG_TREE_FILES))
        sets["bigflat"] = (os.path.join(data, "bigflat"),
                           lambda p: make_flat(p, BIG_FLAT_FILES, lambda i: f"F{i:07d}.DAT"))
        # Half the names want an alias, all of the same base and extension,
        # next to as many 8.3 names.
        sets["bighalf"] = (os.path.join(data, "bighalf"),
                           lambda p: make_flat(p, BIG_FLAT_FILES, lambda i: (
                               f"photo_{i // 2:06d}.jpg" if i % 2 else f"P{i // 2:07d}.JPG")))
    if cold:
        sets["coldtree"] = (os.path.join(cold, "tree"), lambda p: make_tree(p, TREE_FILES))
    check_room({name: path for name, (path, _) in sets.items()
                if not os.path.exists(path + ".done")})
    for name, (path, make) in sets.items():
        done = path + ".done"
        if os.path.exists(done):
            continue
        log(f"building data set {name} in {path}")
        shutil.rmtree(path, ignore_errors=True)
        t = time.monotonic()
        make(path)
        open(done, "w").close()
        log(f"  {time.monotonic() - t:.1f} s")
    return {name: path for name, (path, _) in sets.items()}


def count_files(root):
    n = 0
    for _, dirs, files in os.walk(root):
        n += len(files) + len(dirs)
    return n


# ---------------------------------------------------------------- running

class Run:
    def __init__(self, wall, cpu, rss_kib, status):
        self.wall, self.cpu, self.rss_kib, self.status = wall, cpu, rss_kib, status


LIMIT = None  # the limit program, which also starts and measures the others
BUILD = None  # where the tools are


def run_once(argv, cwd, env, timeout):
    """One process started by the limit program: output to /dev/null, no
    controlling terminal; wall time, CPU time and peak resident size from the
    kernel's accounting. None when it ran out of time or failed (an exit
    status of 2 or more: the tools' errors, a peer's trouble)."""
    p = subprocess.run([LIMIT, "run", str(timeout)] + argv, cwd=cwd, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    fields = p.stdout.split()
    if len(fields) != 4:
        return None, "did not finish in %d s" % timeout
    wall, cpu, rss, status = float(fields[0]), float(fields[1]), int(fields[2]), int(fields[3])
    # The tools give 1 as an answer (qtoday: not done today); a peer that
    # gives anything but 0 has not done the job.
    tools = ("qflag", "qstamp", "qtoday", "qspace")
    ours = os.path.basename(argv[0]) in tools or (
        argv[0] == "taskset" and os.path.basename(argv[3]) in tools)
    if status >= 2 or (status != 0 and not ours):
        return None, f"failed, exit status {status}"
    return Run(wall, cpu, rss, status), None


def drop_caches():
    """Empties the page, dentry and inode caches, so that the next run reads
    the disk: what a first walk after boot, or after a large copy, sees."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def cold_refusal(path):
    """Why the cold job cannot run with its data at `path`, or None."""
    if os.geteuid() != 0:
        return "dropping the caches needs root"
    if not os.access("/proc/sys/vm/drop_caches", os.W_OK):
        return "/proc/sys/vm/drop_caches cannot be written here"
    fs = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True).stdout.strip()
    if fs in ("tmpfs", "ramfs"):
        return f"{path} is on {fs}, which the caches are: give --cold-data a directory on a disk"
    return None


def run_steps(steps, timeout, cold=False):
    """A contestant is one or more processes in a row (set, then clear):
    their times add up, the peak is the largest."""
    total = Run(0.0, 0.0, 0, 0)
    for argv, cwd, env in steps:
        if cold:
            drop_caches()
        r, why = run_once(argv, cwd, env, timeout)
        if r is None:
            return None, why
        total.wall += r.wall
        total.cpu += r.cpu
        total.rss_kib = max(total.rss_kib, r.rss_kib)
        total.status = total.status or r.status
    return total, None


REFUSALS = (b"Error", b"not valid", b"not a valid")


def check_tool(steps, timeout):
    """A tool that refuses its command line (and may still exit 0) would be
    timed doing nothing: one run with its output read first."""
    for argv, cwd, env in steps:
        try:
            p = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return f"did not finish in {timeout} s"
        if p.returncode >= 2:
            last = p.stdout.strip().split(b"\n")[-1].decode("cp437").strip()
            return f"failed, exit status {p.returncode}: {last}"
        for word in REFUSALS:
            if word in p.stdout:
                line = next(l for l in p.stdout.split(b"\n") if word in l)
                return "refused: " + line.decode("cp437").strip()
    return None


def same_output(a, b, timeout):
    """Whether two one-step contestants print the same bytes."""
    outs = []
    for argv, cwd, env in (a[0], b[0]):
        p = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           start_new_session=True, timeout=timeout)
        outs.append((p.returncode, p.stdout))
    return outs[0] == outs[1]


def strace_calls(steps, tmp):
    """System calls of one run, counted from a full trace of every process."""
    calls = 0
    trace = os.path.join(tmp, "trace.txt")
    for argv, cwd, env in steps:
        with open(os.devnull, "rb") as null_in, open(os.devnull, "wb") as null_out:
            subprocess.run(["strace", "-f", "-qq", "-o", trace] + argv, cwd=cwd, env=env,
                           stdin=null_in, stdout=null_out, stderr=subprocess.DEVNULL,
                           start_new_session=True)
        with open(trace, errors="replace") as f:
            for line in f:
                text = line.split(None, 1)[1] if line[:1].isdigit() else line
                if text.startswith(("<...", "+++", "---")):
                    continue
                calls += 1
        os.unlink(trace)
    return calls


# ---------------------------------------------------------------- jobs

def jobs(build, limit, sets, big):
    env = dict(os.environ)
    env.pop("QTOOLS_DRIVES", None)
    env["LC_ALL"] = "C"
    # GNU find and touch convert times with the zone of /etc/localtime; with
    # TZ unset glibc reads that file at every conversion.
    env["TZ"] = ":/etc/localtime"
    tool = lambda name: os.path.join(build, name)
    tree, flat, prefix, small = sets["tree"], sets["flat"], sets["prefix"], sets["small"]

    def one(argv, cwd):
        return [(argv, cwd, env)]

    def find_exec(root, *cmd):
        return ["find", ".", "-type", "f", "-exec", *cmd, "{}", "+"]

    # The tools on one thread, to weigh what reading ahead gains; their
    # output is checked byte for byte against the threaded run's.
    one_thread = dict(env, QTOOLS_THREADS="1")
    out = []
    listing = {
        "qflag": one([tool("qflag"), "*.*", "/S"], tree),
        "qflag, QTOOLS_THREADS=1": [([tool("qflag"), "*.*", "/S"], tree, one_thread)],
        "limit (getxattr)": one([limit, "list", "."], tree),
        "getfattr -R": one(["getfattr", "-R", "-h", "-d", "-m", "user.DOSATTRIB", "."], tree),
        "bfs -printf": one(["bfs", ".", "-printf", "%m %s %TY-%Tm-%Td %p\\n"], tree),
        "find -printf": one(["find", ".", "-printf", "%m %s %TY-%Tm-%Td %p\\n"], tree),
    }
    out.append(dict(name="qflag '*.*' /S listing", data=tree, main="qflag", compare=True,
                    identical=("qflag", "qflag, QTOOLS_THREADS=1"), contestants=listing))
    # The same on one core: what a machine of one core, or a busy one, sees.
    # The core is the first this run may use, so that a run started under
    # taskset on a core of its own stays there.
    core = str(min(os.sched_getaffinity(0)))
    out.append(dict(
        name=f"qflag '*.*' /S listing, taskset -c {core}", data=tree, main="qflag",
        contestants={n: [(["taskset", "-c", core] + argv, cwd, e) for argv, cwd, e in steps]
                     for n, steps in listing.items() if n != "getfattr -R"}))
    out.append(dict(
        name="qflag '*.*' /S/AY then /S/AN", data=tree, main="qflag",
        contestants={
            "qflag": [([tool("qflag"), "*.*", "/S/AY"], tree, env),
                      ([tool("qflag"), "*.*", "/S/AN"], tree, env)],
            "qflag, QTOOLS_THREADS=1": [([tool("qflag"), "*.*", "/S/AY"], tree, one_thread),
                                        ([tool("qflag"), "*.*", "/S/AN"], tree, one_thread)],
            "limit (getxattr+setxattr)": [([limit, "xattr", ".", "0x20"], tree, env),
                                          ([limit, "xattr", ".", "0x0"], tree, env)],
            # The least a walk can cost whose changes are made one after the
            # other, each known before the next: the setxattr alone.
            "limit (setxattr alone)": [([limit, "set", ".", "0x20"], tree, env),
                                       ([limit, "set", ".", "0x0"], tree, env)],
            "find -exec setfattr": [
                # In double quotes: setfattr reads a bare 0x... as hex bytes.
                (find_exec(tree, "setfattr", "-h", "-n", "user.DOSATTRIB", "-v", '"0x20"'), tree, env),
                (find_exec(tree, "setfattr", "-h", "-n", "user.DOSATTRIB", "-v", '"0x0"'), tree, env)],
        }))
    out.append(dict(
        name="qflag '*.*' /S/RY then /S/RN", data=tree, main="qflag",
        contestants={
            "qflag": [([tool("qflag"), "*.*", "/S/RY"], tree, env),
                      ([tool("qflag"), "*.*", "/S/RN"], tree, env)],
            "limit (getxattr+setxattr)": [([limit, "xattr", ".", "0x1"], tree, env),
                                          ([limit, "xattr", ".", "0x0"], tree, env)],
            "limit (fchmodat)": [([limit, "chmod", ".", "off"], tree, env),
                                 ([limit, "chmod", ".", "on"], tree, env)],
            "find -exec chmod": [(find_exec(tree, "chmod", "u-w"), tree, env),
                                 (find_exec(tree, "chmod", "u+w"), tree, env)],
        }))
    # Dates of the last century: every version of qstamp takes them.
    stamp_a, stamp_b = "01-02-95", "03-04-96"
    out.append(dict(
        name=f"qstamp '*.*' /N: on {FLAT_FILES:,} files", data=flat, main="qstamp",
        contestants={
            "qstamp": [([tool("qstamp"), "*.*", f"/N:{stamp_a}"], flat, env),
                       ([tool("qstamp"), "*.*", f"/N:{stamp_b}"], flat, env)],
            "limit (utimensat)": [([limit, "stamp", ".", "789004800"], flat, env),
                                  ([limit, "stamp", ".", "826934400"], flat, env)],
            # The calls qstamp cannot do without: the find's status and
            # stored attribute (hidden and system files are not found), and
            # the new date.
            "limit (getxattrat+utimensat)": [([limit, "dosstamp", ".", "789004800"], flat, env),
                                             ([limit, "dosstamp", ".", "826934400"], flat, env)],
            "find -exec touch": [(find_exec(flat, "touch", "-d", "1995-01-02"), flat, env),
                                 (find_exec(flat, "touch", "-d", "1996-03-04"), flat, env)],
            "shell-glob touch": [(["sh", "-c", "exec touch -d 1995-01-02 *"], flat, env),
                                 (["sh", "-c", "exec touch -d 1996-03-04 *"], flat, env)],
        }))
    starts = 200
    for prog, args in (("qtoday", ["BENCH.DAT", "/N"]), ("qspace", [])):
        out.append(dict(
            name=f"{prog} start-up ({starts} runs, no terminal)", data=small, main=prog,
            per_file=False,
            contestants={
                prog: one([limit, "spawn", str(starts), tool(prog)] + args, small),
                "/bin/true": one([limit, "spawn", str(starts), "/bin/true"], small),
            }))
    out.append(dict(
        name=f"qflag '*.*' on {PREFIX_FILES:,} long names sharing a prefix", data=prefix,
        main="qflag", timeout=120, compare=True,
        contestants={
            "qflag": one([tool("qflag"), "*.*"], prefix),
            "limit (getxattr)": one([limit, "list", "."], prefix),
            "find -printf": one(["find", ".", "-printf", "%m %s %TY-%Tm-%Td %p\\n"], prefix),
        }))
    if "coldtree" in sets:
        cold = sets["coldtree"]
        out.append(dict(
            name="qflag '*.*' /S listing, cold cache", data=cold, main="qflag", cold=True,
            identical=("qflag", "qflag, QTOOLS_THREADS=1"),
            compare=True, strace=False,
            contestants={
                "qflag": one([tool("qflag"), "*.*", "/S"], cold),
                "qflag, QTOOLS_THREADS=1": [([tool("qflag"), "*.*", "/S"], cold, one_thread)],
                "limit (getxattr)": one([limit, "list", "."], cold),
                "bfs -printf": one(["bfs", ".", "-printf", "%m %s %TY-%Tm-%Td %p\\n"], cold),
                "find -printf": one(["find", ".", "-printf", "%m %s %TY-%Tm-%Td %p\\n"], cold),
            }))
    if big:
        for key, label in (("bigtree", f"qflag '*.*' /S over {BIG_TREE_FILES:,} files"),
                           ("bigflat", f"qflag '*.*' in one directory of {BIG_FLAT_FILES:,}"),
                           ("bighalf", f"qflag '*.*' in one directory of {BIG_FLAT_FILES:,}, "
                                       "half wanting aliases")):
            argv = [tool("qflag"), "*.*"] + (["/S"] if key == "bigtree" else [])
            out.append(dict(
                name=label, data=sets[key], main="qflag", rounds=3, timeout=600, strace=False,
                compare=True,
                contestants={
                    "qflag": one(argv, sets[key]),
                    "limit (getxattr)": one([limit, "list", "."], sets[key]),
                    "find -printf": one(["find", ".", "-printf", "%m %s %p\\n"], sets[key]),
                }))
    return out


def same_output(steps_a, steps_b, timeout):
    """Whether two contestants print the same bytes, run by run."""
    for (a, cwd_a, env_a), (b, cwd_b, env_b) in zip(steps_a, steps_b):
        pa = subprocess.run(a, cwd=cwd_a, env=env_a, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=timeout)
        pb = subprocess.run(b, cwd=cwd_b, env=env_b, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=timeout)
        if (pa.returncode, pa.stdout, pa.stderr) != (pb.returncode, pb.stdout, pb.stderr):
            return False
    return True


def fmt_ratio(values):
    if not values:
        return "-"
    return f"{statistics.median(values):.2f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    ap.add_argument("--data", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "qtools-bench"))
    ap.add_argument("--rounds", type=int, default=5,
                    help="counted rounds of each job, after one that warms the cache")
    ap.add_argument("--no-strace", action="store_true")
    ap.add_argument("--big", action="store_true",
                    help="also 1,000,000 files in a tree and 500,000 in one directory, "
                    "8.3 names alone and half wanting aliases (memory)")
    ap.add_argument("--cold-data", help="a directory on a disk (not tmpfs) for the cold-cache "
                    "listing, which drops the kernel's caches before every run (root)")
    ap.add_argument("--only", help="run only the jobs whose name holds this text")
    ap.add_argument("--baseline", help="another build of the tools (an older commit), "
                    "measured in the same rounds as a contestant of its own")
    args = ap.parse_args()

    global BUILD
    build = BUILD = os.path.abspath(args.build)
    for prog in ("qflag", "qstamp", "qtoday", "qspace"):
        if not os.access(os.path.join(build, prog), os.X_OK):
            sys.exit(f"bench: {build}/{prog} is missing: build the project first")
    data = os.path.abspath(args.data)
    os.makedirs(data, exist_ok=True)
    ensure_peers()
    global LIMIT
    limit = LIMIT = build_limit(data)
    cold = None
    if args.cold_data:
        cold = os.path.abspath(args.cold_data)
        os.makedirs(cold, exist_ok=True)
        why = cold_refusal(cold)
        if why:
            log(f"cold-cache listing left out: {why}")
            cold = None
    sets = data_sets(data, args.big, cold)
    files = {name: count_files(path) for name, path in sets.items()}

    started = time.monotonic()
    print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.uname().release}, "
          f"{os.cpu_count()} processors, {len(os.sched_getaffinity(0))} cores this run may use, "
          f"{os.getloadavg()[0]:.1f} load at start, data in {data}")
    all_jobs = jobs(build, limit, sets, args.big)
    if args.baseline:
        base = os.path.abspath(args.baseline)

        def rebased(steps):
            return [([a.replace(build + "/", base + "/") for a in argv], cwd, env)
                    for argv, cwd, env in steps]

        for job in all_jobs:
            c = job["contestants"]
            c[job["main"] + " (baseline)"] = rebased(c[job["main"]])
    for job in all_jobs:
        if args.only and args.only not in job["name"]:
            continue
        names = list(job["contestants"])
        main_name = job["main"]
        rounds = job.get("rounds", args.rounds)
        timeout = job.get("timeout", 120)
        results = {n: [] for n in names}
        ratios = {n: [] for n in names if n != main_name}
        failed = {}
        log(f"{job['name']}: {rounds} rounds")
        for n in names:
            steps = job["contestants"][n]
            if n.startswith(job["main"]) and not steps[0][0][0] == limit:
                why = check_tool(steps, timeout)
                if why:
                    failed[n] = why
                    log(f"  {n}: {why}")
        base_name = main_name + " (baseline)"
        same = None
        if job.get("compare") and base_name in job["contestants"] and not failed:
            same = same_output(job["contestants"][main_name], job["contestants"][base_name],
                               timeout)
        for r in range(rounds + 1):  # the first round warms the cache and is not counted
            order = names[r % len(names):] + names[:r % len(names)]
            this = {}
            for n in order:
                if n in failed:
                    continue
                res, why = run_steps(job["contestants"][n], timeout, job.get("cold", False))
                if res is None:
                    failed[n] = why
                    log(f"  {n}: {why}")
                    continue
                this[n] = res
            if r == 0:
                continue
            for n, res in this.items():
                results[n].append(res)
            if main_name in this:
                for n in ratios:
                    if n in this:
                        ratios[n].append(this[main_name].wall / this[n].wall)
        per_file = job.get("per_file", True)
        nfiles = files[next(k for k, v in sets.items() if v == job["data"])]
        calls = {}
        if not per_file and not args.no_strace:
            # Start-up: the calls of one run of the program itself.
            for n in names:
                if n in failed:
                    continue
                argv = job["contestants"][n][0][0][3:]
                calls[n] = strace_calls([(argv, job["data"], None)], data)
        elif per_file and not args.no_strace and job.get("strace", True):
            for n in names:
                if n in failed:
                    continue
                # The first step alone (the set of a set-and-clear pair):
                # tracing is slow, and the two make the same calls.
                steps = job["contestants"][n]
                calls[n] = strace_calls(steps[:1], data) / nfiles
                # The rest untraced, so the next contestant starts from the
                # state the rounds left.
                run_steps(steps[1:], timeout)
        print(f"\n## {job['name']} ({nfiles:,} entries)\n")
        if "identical" in job:
            a, b = job["identical"]
            alike = same_output(job["contestants"][a], job["contestants"][b], timeout)
            print(f"{a} and {b}: output {'byte-identical' if alike else 'DIFFERS'}\n")
        print(f"| contestant | wall s (median) | cpu s | {main_name} / it | peak MiB |"
              + ((" calls per file |" if per_file else " calls per run |") if calls else ""))
        print("|---|---|---|---|---|" + ("---|" if calls else ""))
        for n in names:
            if n in failed:
                print(f"| {n} | {failed[n]} | | | |" + (" |" if calls else ""))
                continue
            rs = results[n]
            wall = statistics.median(x.wall for x in rs)
            cpu = statistics.median(x.cpu for x in rs)
            peak = max(x.rss_kib for x in rs) / 1024
            ratio = "1" if n == main_name else fmt_ratio(ratios[n])
            line = f"| {n} | {wall:.3f} | {cpu:.3f} | {ratio} | {peak:.1f} |"
            if calls:
                line += (f" {calls[n]:.2f} |" if per_file else f" {calls[n]} |") if n in calls else " |"
            print(line)
        if same is not None:
            print(f"\nOutput of {main_name} and {base_name}: "
                  + ("byte for byte the same." if same else "DIFFERENT."))
        sys.stdout.flush()
    log(f"bench: {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
