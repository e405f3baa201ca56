#!/usr/bin/env python3
"""qflag '*.*' /S over a FAT32 image of many files against mdir -/ -a
(mtools) listing the same image, timed in the same run.

    bench/fat_image_bench.py [files] [build directory]
    bench/fat_image_bench.py --huge [build directory]

The image holds `files` empty 8.3-named files (100,000 by default) in
directories of 1,000, put there by one recursive mcopy. The two run in
turns, seven rounds after one to warm the cache; each round gives a ratio
of qflag's time over mdir's (below 1.0: qflag is faster), and the median
round counts, so a busy moment of the machine weighs on both sides alike.

With --huge the image is a nearly empty FAT32 volume of 120 GB in 512-byte
clusters (a FAT of 0.9 GiB per copy, sparse but for what mkfs.fat writes):
qflag '*.*' /S lists it and qspace counts its free clusters, against mdir
listing it, with the peak resident size of each; the run needs 2 GB of
disk for the moment."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PER_DIR = 1000


ROUNDS = 7


def timed(argv, env):
    start = time.perf_counter()
    p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode}): {p.stderr.decode()}")
    return took, p.stdout


def median(values):
    return sorted(values)[len(values) // 2]


def limit_run(limit, argv, env):
    """(seconds, peak resident size in MiB) of one run, started by the limit
    program (bench/limit.c), a small process, so that the peak is the
    program's own and not this Python's."""
    p = subprocess.run([limit, "run", "120", *argv], env=env, capture_output=True, check=True)
    wall, _, peak_kib, code = p.stdout.split()
    if int(code) not in (0, 1):
        sys.exit(f"{argv[0]} failed ({code.decode()})")
    return float(wall), int(peak_kib) / 1024


def huge(build):
    work = tempfile.mkdtemp(prefix="qtools-fatbench-")
    try:
        limit = os.path.join(work, "limit")
        subprocess.run(["cc", "-O2", "-o", limit, os.path.join(os.path.dirname(os.path.abspath(__file__)), "limit.c")],
                       check=True)
        image = os.path.join(work, "huge.img")
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        with open(image, "wb") as f:
            f.truncate(120 << 30)
        start = time.perf_counter()
        subprocess.run(["mkfs.fat", "-F", "32", "-s", "1", image], check=True, stdout=subprocess.DEVNULL)
        made = time.perf_counter() - start
        src = os.path.join(work, "x.txt")
        with open(src, "w") as f:
            f.write("x\n")
        subprocess.run(["mmd", "-i", image, "::SUB"], check=True, env=env)
        subprocess.run(["mcopy", "-i", image, src, "::SUB/X.TXT"], check=True, env=env)
        q_env = dict(env, QTOOLS_DRIVES=f"A={image}", QTOOLS_SPEAKER="off")
        jobs = [
            ("qflag '*.*' /S", [os.path.join(build, "qflag"), "A:\\*.*", "/S"], q_env),
            ("qspace A:", [os.path.join(build, "qspace"), "A:"], q_env),
            ("mdir -/ -a", ["mdir", "-/", "-a", "-i", image, "::"], env),
        ]
        for _, argv, job_env in jobs:
            limit_run(limit, argv, job_env)  # warms the cache
        times = {name: [] for name, _, _ in jobs}
        peaks = {}
        for _ in range(ROUNDS):
            for name, argv, job_env in jobs:
                took, peak = limit_run(limit, argv, job_env)
                times[name].append(took)
                peaks[name] = max(peaks.get(name, 0), peak)
        print(f"FAT32 image of 120 GB in 512-byte clusters, nearly empty (made by mkfs.fat in {made:.1f} s)")
        for name, _, _ in jobs:
            print(f"{name:16} {median(times[name]) * 1000:9.1f} ms (median of {ROUNDS} rounds), "
                  f"peak {peaks[name]:7.1f} MiB")
        ratios = [q / m for q, m in zip(times["qflag '*.*' /S"], times["mdir -/ -a"])]
        print(f"ratio qflag/mdir {median(ratios):9.3f} (rounds from {min(ratios):.3f} to {max(ratios):.3f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--huge":
        huge(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "build"))
        return
    files = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "build")
    qflag = os.path.join(build, "qflag")
    work = tempfile.mkdtemp(prefix="qtools-fatbench-")
    try:
        tree = os.path.join(work, "TREE")
        for i in range(files):
            d = os.path.join(tree, "D%04d" % (i // PER_DIR))
            if i % PER_DIR == 0:
                os.makedirs(d)
            open(os.path.join(d, "F%06d.DAT" % i), "wb").close()
        image = os.path.join(work, "disk.img")
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        subprocess.run(["mkfs.fat", "-F", "32", "-C", image, str(1 << 20)], check=True,
                       stdout=subprocess.DEVNULL)
        start = time.perf_counter()
        subprocess.run(["mcopy", "-s", "-i", image] + [os.path.join(tree, d) for d in sorted(os.listdir(tree))]
                       + ["::"], check=True, env=env)
        made = time.perf_counter() - start

        q_env = dict(env, QTOOLS_DRIVES=f"A={image}", QTOOLS_SPEAKER="off")
        q_argv = [qflag, "A:\\*.*", "/S"]
        m_argv = ["mdir", "-/", "-a", "-i", image, "::"]
        timed(q_argv, q_env)
        timed(m_argv, env)
        q_times, m_times = [], []
        for _ in range(ROUNDS):
            q_time, q_out = timed(q_argv, q_env)
            m_time, m_out = timed(m_argv, env)
            q_times.append(q_time)
            m_times.append(m_time)
        listed = q_out.count(b".DAT ")
        if listed != files:
            sys.exit(f"qflag listed {listed} files, not {files}")
        if m_out.count(b" DAT ") != files:
            sys.exit(f"mdir listed {m_out.count(b' DAT ')} files, not {files}")
        print(f"FAT32 image of {files} files in {files // PER_DIR} directories (made by mcopy in {made:.1f} s)")
        ratios = [q / m for q, m in zip(q_times, m_times)]
        print(f"qflag '*.*' /S   {median(q_times) * 1000:9.1f} ms (median of {ROUNDS} rounds)")
        print(f"mdir -/ -a       {median(m_times) * 1000:9.1f} ms")
        print(f"ratio qflag/mdir {median(ratios):9.3f} (rounds from {min(ratios):.3f} to {max(ratios):.3f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
