"""The DOS runtime itself in DOSBox: the start-up's refusal when memory is
short, and the formatting and scanning as compiled for the PC against
glibc.
"""
import ctypes
import os
import random
import re
import struct
import tempfile
import unittest

import dosbox
from dosbox import Step
from dosbox_trees import make_tree, snapshot


def needs_kb(tool):
    """What the program's start-up asks of memory, and what DOS needs to
    load its file at all, in KiB: the image with its data, the least heap
    and the stack (pc/com.ld), and the prefix with the file."""
    with open(os.path.join(dosbox.DOS_BUILD, "tools", tool, tool + ".map")) as f:
        end = int(re.search(r"^ +0x([0-9a-f]+) +_end = ", f.read(), re.M).group(1), 16)
    loaded = 256 + os.path.getsize(os.path.join(dosbox.DOS_BUILD, tool.upper() + ".COM"))
    return (end + 4096 + 8192) / 1024, loaded / 1024


class DosBoxStartUp(unittest.TestCase):
    """A program DOS can load but that lacks room for its data, heap and
    stack says so and ends with 2 before it does anything: LOADFIX holds
    back all the memory but what lies halfway between the two. There is no
    Linux run to compare: the stand-in has no such limit."""

    def test_not_enough_memory(self):
        dosbox.need_dosbox()
        free = dosbox.free_memory_kb()
        for tool, words in (("qflag", ["*.*", "/AN"]), ("qstamp", ["*.*", "/N:1-1-90"]),
                            ("qspace", []), ("qtoday", ["LOG.DAT"])):
            with self.subTest(tool):
                needs, loaded = needs_kb(tool)
                self.assertLess(loaded + 4, needs)
                hold = int(free - (needs + loaded) / 2)
                with tempfile.TemporaryDirectory(prefix="qtools-dosbox-mem-") as root:
                    make_tree(root, "plain", linux=False)
                    before = snapshot(root)
                    step = Step(tool, words, keys=[("W", 0, 27, 1)],
                                before=[(f"LOADFIX -{hold} >NUL", "LOADFIX -F >NUL")])
                    result = dosbox.run_session(root, [step])[0]
                    self.assertEqual(result.code, 2)
                    self.assertEqual([s.tag for s in result.screens], ["X"])
                    self.assertEqual(result.screens[0].text()[0], "Not enough memory to run this program.")
                    self.assertEqual(snapshot(root), before)


class DosBoxFormatting(unittest.TestCase):
    """The runtime's printf and scanf as compiled for the PC (386 code, the
    x87, our 64-bit division), run in DOSBox by FMTCHECK on a generated
    set of cases, against glibc on the host: the unit tests hold the same
    engines against glibc as host code."""

    def cases(self):
        rng = random.Random(111)
        out = []

        def fmt(conversion, precision=True):
            f = "%" + "".join(c for c in "-+ #0" if rng.random() < 0.2)
            if rng.random() < 0.5:
                f += str(rng.randrange(25))
            if precision and rng.random() < 0.7:
                f += "." + str(rng.randrange(60 if rng.random() < 0.1 else 18))
            return f + conversion

        def double():
            pick = rng.randrange(5)
            if pick == 0:
                return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if pick == 1:
                return rng.randrange(-1000000, 1000001) / 10 ** rng.randrange(8)
            if pick == 2:
                return rng.randrange(100000) / (1 << rng.randrange(6))
            if pick == 3:
                return rng.getrandbits(53) * 2.0 ** rng.randrange(-100, 100)
            return float(rng.getrandbits(44)) / 1000000.0
        for _ in range(6000):
            out.append(("f", fmt(rng.choice("feEgG")), double()))
        for _ in range(2000):
            v = rng.getrandbits(64) >> rng.randrange(64)
            v = v - (1 << 64) if v >= 1 << 63 else v
            out.append(("q", fmt("ll" + rng.choice("diuxXo")), v))
        for _ in range(2000):
            v = rng.getrandbits(32) >> rng.randrange(32)
            v = v - (1 << 32) if v >= 1 << 31 else v
            out.append((rng.choice("ld"), None, v))
        for _ in range(2000):
            out.append(("m", "%-3.1f", rng.getrandbits(rng.randrange(1, 48))))
        for _ in range(500):
            out.append(("s", fmt("s"), rng.choice(["", "a", "QFLAG.COM", "C:\\WORK\\A.TXT"])))
        pieces = ["0", "1", "9", "12", "-", "+", " ", "x", "0x", "F", "99999999999999999999",
                  "2147483648", "4294967296", "-9223372036854775808", ","]
        scan_formats = ["%lld %lld", "%2lld%lld", "%llx,%lli", "%lld%*d%lld", "%llu %llo", "%5lli %3llx"]
        for _ in range(2000):
            text = "".join(rng.choice(pieces) for _ in range(rng.randrange(6)))
            out.append(("S", rng.choice(scan_formats), text))
        # The plain int and long cases get their conversion now, with the
        # value they print.
        done = []
        for kind, f, v in out:
            if kind in "ld":
                f = fmt(("l" if kind == "l" else "") + rng.choice("diux"))
            done.append((kind, f, v))
        return done

    @staticmethod
    def encode(kind, f, v):
        b = kind.encode() + f.encode() + b"\0"
        if kind == "f":
            return b + struct.pack("<d", v)
        if kind in "qm":
            return b + struct.pack("<q", v)
        if kind in "ld":
            return b + struct.pack("<i", v)
        return b + v.encode("cp437") + b"\0"

    @staticmethod
    def expected(kind, f, v):
        libc = ctypes.CDLL(None)
        buf = ctypes.create_string_buffer(600)
        fb = f.encode()
        if kind == "f":
            libc.snprintf(buf, 512, fb, ctypes.c_double(v))
        elif kind == "q":
            libc.snprintf(buf, 512, fb, ctypes.c_longlong(v))
        elif kind in "ld":
            # The PC's int and long are 32 bits; the host's long is 64.
            letter = f[-1]
            host = v & 0xFFFFFFFF if letter in "uxo" else v
            arg = ctypes.c_uint(host) if letter in "uxo" else ctypes.c_int(host)
            libc.snprintf(buf, 512, fb.replace(b"l", b""), arg)
        elif kind == "m":
            m = struct.unpack("f", struct.pack("f", struct.unpack("f", struct.pack("f", float(v)))[0]
                                               / 1000000.0))[0]
            libc.snprintf(buf, 512, fb, ctypes.c_double(m))
        elif kind == "s":
            libc.snprintf(buf, 512, fb, v.encode("cp437"))
        else:
            a, b = ctypes.c_longlong(-7), ctypes.c_longlong(-7)
            count = libc.sscanf(v.encode(), fb, ctypes.byref(a), ctypes.byref(b))
            return f"{count} {a.value} {b.value}"
        return buf.value.decode("cp437")

    def test_generated_cases(self):
        dosbox.need_dosbox()
        cases = self.cases()
        with tempfile.TemporaryDirectory(prefix="qtools-dosbox-fmt-") as root:
            with open(os.path.join(root, "CASES.BIN"), "wb") as f:
                for case in cases:
                    f.write(self.encode(*case))
            result = dosbox.run_session(root, [Step("fmtcheck", ["C:\\CASES.BIN", "C:\\RESULT.TXT"])])[0]
            self.assertEqual(result.code, 0)
            with open(os.path.join(root, "RESULT.TXT"), "rb") as f:
                lines = f.read().decode("cp437").split("\n")
        self.assertEqual(len(lines), len(cases) + 1)
        wrong = [f"{kind} {f!r} {v!r}: {line!r} vs glibc {self.expected(kind, f, v)!r}"
                 for (kind, f, v), line in zip(cases, lines) if line != self.expected(kind, f, v)]
        self.assertEqual(wrong[:20], [])
        self.assertGreater(len(set(lines)), len(cases) // 2)  # the cases say something


if __name__ == "__main__":
    unittest.main()
