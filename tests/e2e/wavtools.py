"""Measures what the speaker played from a recording: where it sounded,
at what frequency and for how many ticks, from zero crossings and sample
counts (a square wave fools spectral estimates)."""
import os
import struct
import wave

RATE = 44100
TICK = RATE * 65536 / 1193180  # samples in one BIOS tick
SHORTEST_SILENCE = RATE // 1000  # a break under a millisecond is no gap


def read_wav(path):
    if not os.path.exists(path):
        return ()
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, RATE)
        n = w.getnframes()
        return struct.unpack(f"<{n}h", w.readframes(n))


def read_raw(path):
    """16-bit little-endian mono samples with no header, as ALSA's file
    plugin writes them."""
    with open(path, "rb") as f:
        data = f.read()
    return struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])


def sound_runs(samples):
    """(start, length) of each stretch of sound, silences of any length
    between them."""
    runs, start = [], None
    for i, v in enumerate(samples):
        if v != 0 and start is None:
            start = i
        elif v == 0 and start is not None:
            runs.append((start, i - start))
            start = None
    if start is not None:
        runs.append((start, len(samples) - start))
    return runs


def sound_ticks(samples):
    return sum(1 for v in samples if v != 0) / TICK


def _notes(run):
    """Splits one stretch of sound into notes of one frequency each:
    [(hz, samples)]. A note's half-periods are alike; a note cut short at
    its end leaves a fragment that belongs to it."""
    edges = [0] + [i for i in range(1, len(run)) if (run[i] > 0) != (run[i - 1] > 0)] + [len(run)]
    halves = [edges[i + 1] - edges[i] for i in range(len(edges) - 1)]
    groups = []  # [core half lengths, fragment samples]
    for h in halves:
        if groups:
            core = groups[-1][0]
            mean = sum(core) / len(core) if core else h
            if abs(h - mean) <= 0.3 * mean:
                core.append(h)
                continue
            if h < mean and groups[-1][1] == 0:  # the cut end of the note
                groups[-1][1] = h
                continue
        groups.append([[h], 0])
    notes = []
    lead = 0  # samples before the first whole note
    for i, (core, fragment) in enumerate(groups):
        if len(core) < 4 and notes:
            hz, n = notes[-1]
            notes[-1] = (hz, n + sum(core) + fragment)
            continue
        if len(core) < 4 and any(len(c) >= 4 for c, _ in groups[i + 1:]):
            # The speaker is switched on before the timer is reloaded: for
            # as long as two port writes take (a sanitizer's build under
            # load makes that a few hundred microseconds) it sounds the
            # divisor before. Part of the note that follows.
            lead += sum(core) + fragment
            continue
        notes.append((RATE * len(core) / (2 * sum(core)), sum(core) + fragment + lead))
        lead = 0
    return notes


def segments(samples):
    """The recording as [(hz, ticks)], hz None for silence. Silences under
    a millisecond join the sounds around them; a silence at the very start,
    before the first sound, is dropped."""
    out = []
    pos = 0
    for start, length in sound_runs(samples):
        gap = start - pos
        if gap >= SHORTEST_SILENCE and out:
            out.append((None, gap))
        elif out and out[-1][0] is not None:
            hz, n = out[-1]
            out[-1] = (hz, n + gap)  # too short to hear: part of the sound before
        out.extend(_notes(samples[start:start + length]))
        pos = start + length
    if len(samples) - pos >= SHORTEST_SILENCE and out:
        out.append((None, len(samples) - pos))
    # Neighbouring notes of one frequency are one note.
    merged = []
    for hz, n in out:
        if merged and hz is not None and merged[-1][0] is not None and abs(merged[-1][0] - hz) < 0.02 * hz:
            merged[-1] = (merged[-1][0], merged[-1][1] + n)
        else:
            merged.append((hz, n))
    return [(hz, n / TICK) for hz, n in merged]
