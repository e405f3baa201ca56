"""Start-up of the real binaries: a run of qtoday or qspace lasts about a
millisecond, so loading a shared C++ runtime would be most of it. Each
program is run under strace and the libraries it opens are checked."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import BUILD, program

RUNS = {
    "qtoday": ["QTODAY.DAT", "/N"],
    "qspace": [],
    "qflag": ["*.*"],
    "qstamp": ["*.*", "/T"],
}


class StartUp(unittest.TestCase):
    def setUp(self):
        if shutil.which("strace") is None:
            self.fail("strace is not installed (.ci/packages/base.txt lists it)")
        self.dir = tempfile.mkdtemp(prefix="qtools-start-")
        open(os.path.join(self.dir, "FILE.TXT"), "w").close()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def opened_libraries(self, name):
        trace = os.path.join(self.dir, "trace")
        env = dict(os.environ)
        env.pop("QTOOLS_DRIVES", None)
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,open", "-o", trace,
                        program(name)] + RUNS[name], cwd=self.dir, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, start_new_session=True, check=False)
        with open(trace) as f:
            lines = [l for l in f if ".so" in l and "ENOENT" not in l]
        return [l.split('"')[1] for l in lines if '"' in l]

    @staticmethod
    def sanitized(libs):
        return any("libasan" in l or "libubsan" in l for l in libs)

    def test_no_shared_cxx_runtime(self):
        for name in RUNS:
            with self.subTest(program=name):
                libs = self.opened_libraries(name)
                if self.sanitized(libs):
                    self.skipTest("a sanitizer build links the shared C++ runtime for "
                                  "its own runtime")
                base = [os.path.basename(l) for l in libs]
                self.assertTrue(any(b.startswith("libc.so") for b in base), libs)
                for lib in ("libstdc++", "libgcc_s", "libasound"):
                    self.assertFalse(any(b.startswith(lib) for b in base), (lib, libs))


    @staticmethod
    def thread_local_bytes(path):
        """The size of an ELF64 program's thread-local block (its PT_TLS
        segment in memory), 0 when it has none."""
        with open(path, "rb") as f:
            head = f.read(64)
            if head[:4] != b"\x7fELF" or head[4] != 2:
                raise AssertionError(f"{path} is not a 64-bit ELF file")
            phoff, = struct.unpack_from("<Q", head, 32)
            phentsize, phnum = struct.unpack_from("<HH", head, 54)
            f.seek(phoff)
            table = f.read(phentsize * phnum)
        for i in range(phnum):
            kind, = struct.unpack_from("<I", table, i * phentsize)
            if kind == 7:  # PT_TLS
                return struct.unpack_from("<Q", table, i * phentsize + 40)[0]
        return 0

    def test_thread_local_block_is_small(self):
        # The loader clears every thread's block before the program's first
        # instruction, the program's own thread included: a large buffer
        # there is paid for by every run, listing or not.
        for name in RUNS:
            with self.subTest(program=name):
                size = self.thread_local_bytes(program(name))
                self.assertLessEqual(size, 1024, f"{name}: {size} bytes of thread-local storage")

    def calls(self, name, env_extra=None, args=None):
        """The system calls of one run, from a full trace: (name, text) pairs."""
        trace = os.path.join(self.dir, "trace")
        env = dict(os.environ)
        env.pop("QTOOLS_DRIVES", None)
        env.pop("TZ", None)
        env.update(env_extra or {})
        args = RUNS[name] if args is None else args
        subprocess.run(["strace", "-f", "-qq", "-o", trace, program(name)] + args,
                       cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       start_new_session=True, check=False)
        with open(trace) as f:
            lines = [l.split(None, 1)[1] if l[:1].isdigit() else l for l in f]
        return [(l.split("(", 1)[0], l) for l in lines if "(" in l]

    def test_start_up_makes_only_the_calls_the_run_needs(self):
        # The starting directory is the drive's root as getcwd names it: no
        # path is resolved again. The time zone is read once, and only by a
        # program that converts a time: qtoday asks the clock only to compare
        # a marker it found with today; the break pipe and the alarm's
        # handler wait for a wait; the break signals are caught. The cores
        # are counted for the read-ahead only when a walk comes to a
        # directory with subdirectories, which these runs never do.
        for name, args, zone_reads in (("qspace", None, 0), ("qtoday", None, 0),
                                       ("qtoday", ["FILE.TXT", "/N"], 1)):
            with self.subTest(program=name, args=args):
                if self.sanitized(self.opened_libraries(name)):
                    self.skipTest("a sanitizer's runtime makes system calls of its own "
                                  "(readlink, pipes) before the program starts")
                calls = self.calls(name, args=args)
                names = [c for c, _ in calls]
                self.assertNotIn("readlink", names)
                self.assertNotIn("pipe2", names)
                self.assertNotIn("sched_getaffinity", names)
                # The drive's root is listed through the descriptor its
                # search opened, not through a copy of the drive's own.
                self.assertNotIn("dup", names)
                zone = [l for c, l in calls if c in ("openat", "open") and "/etc/localtime" in l]
                self.assertEqual(len(zone), zone_reads, zone)
                caught = {s for s in ("SIGINT", "SIGTERM", "SIGHUP", "SIGALRM")
                          if any(c == "rt_sigaction" and s in l for c, l in calls)}
                self.assertEqual(caught, {"SIGINT", "SIGTERM", "SIGHUP"})

    def test_a_scale_without_a_display_is_written_with_the_text_around_it(self):
        # With no terminal to draw on, the BIOS cursor moves of qspace's
        # scale show nothing, so the output gathered before each of them is
        # not written out on its own: "0%" goes out with the bar after it.
        if self.sanitized(self.opened_libraries("qspace")):
            self.skipTest("a sanitizer's runtime makes system calls of its own")
        writes = [l for c, l in self.calls("qspace") if c == "write" and l.startswith("write(1, ")]
        self.assertTrue(any(l.startswith('write(1, "0%') for l in writes), writes)
        self.assertFalse(any(l.startswith('write(1, "0%", 2)') for l in writes), writes)

    @staticmethod
    def asked_to_bind_at_load():
        """Whether the build was configured to bind every function at load
        (`-z now` in its link flags, as the hardened package build sets)."""
        cache = os.path.join(BUILD, "CMakeCache.txt")
        if not os.path.exists(cache):
            return False
        with open(cache) as f:
            flags = [l.split("=", 1)[1] for l in f if l.startswith("CMAKE_EXE_LINKER_FLAGS")]
        return any(re.search(r"-z\s*,?\s*now\b", v) for v in flags)

    def bindings(self, name):
        """The C library names the loader bound for the program itself in
        one start-up: (before main, after)."""
        log = os.path.join(self.dir, "ld")
        env = dict(os.environ, LD_DEBUG="bindings,files", LD_DEBUG_OUTPUT=log)
        env.pop("QTOOLS_DRIVES", None)
        subprocess.run([program(name)] + RUNS[name], cwd=self.dir, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, start_new_session=True, check=False)
        logs = [f for f in os.listdir(self.dir) if f.startswith("ld.")]
        self.assertEqual(len(logs), 1, logs)
        before, after, started = set(), set(), False
        with open(os.path.join(self.dir, logs[0])) as f:
            for line in f:
                if "transferring control:" in line:
                    started = True
                elif f"binding file {program(name)} [0]" in line and "normal symbol `" in line:
                    symbol = line.split("normal symbol `", 1)[1].split("'", 1)[0]
                    (after if started else before).add(symbol)
        os.remove(os.path.join(self.dir, logs[0]))
        return before, after

    def test_a_start_up_binds_only_what_it_calls(self):
        # The functions a start-up calls are bound before main, so none of
        # them costs a pass through the lazy binder; those it never calls
        # (the read-ahead's threads, the drive kinds it does not use) are
        # not looked up at all.
        for name in ("qtoday", "qspace"):
            with self.subTest(program=name):
                if self.sanitized(self.opened_libraries(name)):
                    self.skipTest("a sanitizer build keeps its runtime's way of binding")
                if self.asked_to_bind_at_load():
                    self.skipTest("this build binds every function at load (the hardened "
                                  "package build asks for it)")
                before, after = self.bindings(name)
                self.assertEqual(after, set(), "bound at a first call, through the trampoline")
                for unused in ("pthread_create", "sched_getaffinity", "realpath", "flock",
                               "mkdtemp", "dlopen"):
                    self.assertFalse(unused in before, f"{unused} was looked up at load")
                self.assertIn("getcwd", before)

    def test_a_walk_still_counts_the_cores_once(self):
        # The read-ahead's pool is made by the first directory that has
        # subdirectories to read ahead; a set QTOOLS_THREADS spares the count.
        os.mkdir(os.path.join(self.dir, "SUB"))
        if self.sanitized(self.opened_libraries("qflag")):
            self.skipTest("a sanitizer's runtime asks for the cores itself")
        for extra, counts in (({}, 1), ({"QTOOLS_THREADS": "2"}, 0)):
            with self.subTest(env=extra):
                names = [c for c, _ in self.calls("qflag", extra, ["*.*", "/S"])]
                self.assertEqual(names.count("sched_getaffinity"), counts)
                self.assertEqual(names.count("clone3") + names.count("clone") > 0,
                                 extra != {} or len(os.sched_getaffinity(0)) > 1)

    def test_a_drive_named_by_a_link_is_found_as_the_current_one(self):
        # QTOOLS_DRIVES names the starting directory through a symbolic
        # link: its root is resolved, and the drive is the current one.
        link = os.path.join(self.dir, "link")
        os.symlink(self.dir, link)
        out = subprocess.run([program("qflag"), "*.TXT"], cwd=self.dir,
                             env=dict(os.environ, QTOOLS_DRIVES="D=" + link),
                             stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"FILE.TXT", out.stdout)


if __name__ == "__main__":
    unittest.main()
