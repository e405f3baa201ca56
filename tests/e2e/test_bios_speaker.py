"""The tunes as the speaker plays them, recorded to WAV (QTOOLS_SPEAKER=
wav:PATH) and through ALSA's file plugin, measured from the samples."""
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import TRACED_ENV, program, realtime
from terminal import Terminal
from wavtools import read_raw, read_wav, segments

# driver words, the notes and silences heard: (Hz, ticks), None for silence
TUNES = [
    ("tone 1", [(800, 3)]),
    ("tone 5", [(1900, 4), (1100, 4), (1900, 4), (1100, 4), (1900, 4)]),
    ("tone 8", [(300, 3), (None, 2), (1600, 3), (None, 2)]),
    ("tone8", [(300, 3), (None, 2), (1600, 3), (None, 2)]),
    ("tone 2", [(1600, 3), (None, 1), (1600, 3), (None, 1)]),
    ("tone 7", [(500, 3)]),
    ("tone 9", []),
    ("tone 0", []),
    ("soundoff 1 tone 1", []),
    ("soundoff 2 tone 1", [(800, 3)]),
]


def run_driver(words, env):
    full = dict(os.environ)
    full.update(env)
    # Real-time priority: each tick of a tune is measured, and a late wake-up
    # on a busy machine would stretch it.
    return subprocess.run(realtime([program("biosdrv"), *words.split()]), env=full, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120, start_new_session=True)


class SpeakerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qtools-speaker-")

    def assertHeard(self, heard, expected):
        self.assertEqual(len(heard), len(expected), heard)
        for (hz, ticks), (want_hz, want_ticks) in zip(heard, expected):
            if want_hz is None:
                self.assertIsNone(hz, heard)
            else:
                self.assertIsNotNone(hz, heard)
                self.assertLessEqual(abs(hz - want_hz), 0.02 * want_hz, heard)
            # A wait starts anywhere within a tick: one tick either way.
            self.assertLessEqual(abs(ticks - want_ticks), 1.0, heard)

    def test_tunes_recorded(self):
        for words, expected in TUNES:
            with self.subTest(words=words):
                path = os.path.join(self.dir, "tune.wav")
                if os.path.exists(path):
                    os.unlink(path)
                r = run_driver(words, {"QTOOLS_SPEAKER": "wav:" + path})
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertHeard(segments(read_wav(path)), expected)

    def test_alsa_file_device(self):
        if ctypes.util.find_library("asound") is None:
            self.skipTest("libasound is not installed")
        raw = os.path.join(self.dir, "alsa.raw")
        with open(os.path.join(self.dir, ".asoundrc"), "w") as f:
            f.write(f'pcm.!default {{ type file slave.pcm "null" file "{raw}" format "raw" }}\n')
        r = run_driver("tone 5", {"QTOOLS_SPEAKER": "auto", "HOME": self.dir})
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertHeard(segments(read_raw(raw)),
                         [(1900, 4), (1100, 4), (1900, 4), (1100, 4), (1900, 4)])

    def test_bell_rings_once_per_sound_after_silence(self):
        if shutil.which("strace") is None or subprocess.run(
                ["strace", "-o", "/dev/null", "true"], capture_output=True).returncode != 0:
            self.skipTest("strace cannot trace here")
        # Tune 5 warbles without a gap: one bell. Tune 8 follows at once,
        # then its second note comes after a silence, and a beep after its
        # closing silence; a second beep straight after the first does not
        # ring again.
        # Whether a beep follows a silence is a matter of ticks of real
        # time: the run has real-time priority, as its tracer has.
        script = (" ".join(realtime(["strace"])) +
                  ' -e trace=write -o "$DIR/trace" "$DRV" tone 5 tone 8 tone 1 tone 1\n'
                  'echo $? > "$DIR/code"')
        with Terminal(script, env={"QTOOLS_SPEAKER": "bell", **TRACED_ENV}) as term:
            self.assertEqual(term.exit_code(), 0)
            with open(term.path("trace")) as f:
                bells = [line for line in f if line.startswith("write(") and '"\\7", 1)' in line]
        self.assertEqual(len(bells), 3)

    def test_no_sound_card_is_quiet(self):
        # Whatever the machine has or lacks for sound, a beep prints nothing.
        for mode in ["auto", "bell", "off", ""]:
            with self.subTest(mode=mode):
                r = run_driver("tone 1", {"QTOOLS_SPEAKER": mode, "HOME": self.dir})
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))


if __name__ == "__main__":
    unittest.main()
