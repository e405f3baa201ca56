"""Start-up of the real binaries: a run of qtoday or qspace lasts about a
millisecond, so loading a shared C++ runtime would be most of it. Each
program is run under strace and the libraries it opens are checked."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import program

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

    def test_no_shared_cxx_runtime(self):
        for name in RUNS:
            with self.subTest(program=name):
                libs = self.opened_libraries(name)
                if any("libasan" in l or "libubsan" in l for l in libs):
                    self.skipTest("a sanitizer build links the shared C++ runtime for "
                                  "its own runtime")
                base = [os.path.basename(l) for l in libs]
                self.assertTrue(any(b.startswith("libc.so") for b in base), libs)
                for lib in ("libstdc++", "libgcc_s", "libasound"):
                    self.assertFalse(any(b.startswith(lib) for b in base), (lib, libs))


if __name__ == "__main__":
    unittest.main()
