#!/usr/bin/env python3
"""Synthesizes the four sample loops in ../Samples and encodes them to MP3.

Drums, bass, chords and a melody: A minor, 120 beats per minute, four bars of
4/4 (Am - F - C - G), 44100 Hz stereo, exactly 352800 sample frames (8.0 s)
each, so that they start and end together when played at once.

Every voice is rendered into a circular buffer: whatever rings past the end
of the loop (a pad's release, a delay echo) is added back at its start. The
end of each file therefore runs straight into its beginning and the loop
plays without a click.

Needs the Python 3 standard library and the ffmpeg command (libmp3lame).
Run from anywhere:  python3 assets/generators/samples.py
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile

RATE = 44100
BPM = 120
BEATS_PER_BAR = 4
BARS = 4
BEAT = RATE * 60 // BPM                  # 22050 frames
FRAMES = BEAT * BEATS_PER_BAR * BARS     # 352800 frames = 8.0 s
PEAK_DBFS = -12.0
BITRATE = "192k"

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.normpath(os.path.join(HERE, "..", "Samples"))

# Chord roots and triads per bar (MIDI note numbers).
CHORDS = [
    ("Am", 33, [57, 60, 64]),   # A3 C4 E4
    ("F", 29, [57, 60, 65]),    # A3 C4 F4
    ("C", 36, [55, 60, 64]),    # G3 C4 E4
    ("G", 31, [55, 59, 62]),    # G3 B3 D4
]


def hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def at(beat):
    """Frame index of a position given in beats from the loop start."""
    return int(round(beat * BEAT))


class Track:
    """A stereo loop buffer that wraps everything written past its end."""

    def __init__(self):
        self.left = [0.0] * FRAMES
        self.right = [0.0] * FRAMES

    def add(self, start, samples, gain_l, gain_r, right_samples=None):
        left, right = self.left, self.right
        rs = samples if right_samples is None else right_samples
        pos = start % FRAMES
        for i in range(len(samples)):
            left[pos] += samples[i] * gain_l
            right[pos] += rs[i] * gain_r
            pos += 1
            if pos == FRAMES:
                pos = 0


def pan_gains(pan):
    """Equal-power gains for pan in -1 (left) .. +1 (right)."""
    a = (pan + 1.0) * math.pi / 4.0
    return math.cos(a), math.sin(a)


def polyblep(t, dt):
    if t < dt:
        t /= dt
        return t + t - t * t - 1.0
    if t > 1.0 - dt:
        t = (t - 1.0) / dt
        return t * t + t + t + 1.0
    return 0.0


def saw(freq, n, phase=0.0):
    """Band-limited sawtooth (PolyBLEP), n frames."""
    dt = freq / RATE
    out = [0.0] * n
    t = phase % 1.0
    for i in range(n):
        out[i] = 2.0 * t - 1.0 - polyblep(t, dt)
        t += dt
        if t >= 1.0:
            t -= 1.0
    return out


def lowpass(x, cutoff, q=0.707):
    """State-variable (TPT) low-pass; cutoff is a number or a function of
    the frame index, evaluated every 16 frames."""
    k = 1.0 / q
    ic1 = ic2 = 0.0
    out = [0.0] * len(x)
    a1 = a2 = a3 = 0.0
    for i in range(len(x)):
        if i % 16 == 0:
            fc = cutoff(i) if callable(cutoff) else cutoff
            fc = min(fc, RATE * 0.45)
            g = math.tan(math.pi * fc / RATE)
            a1 = 1.0 / (1.0 + g * (g + k))
            a2 = g * a1
            a3 = g * a2
        v3 = x[i] - ic2
        v1 = a1 * ic1 + a2 * v3
        v2 = ic2 + a2 * ic1 + a3 * v3
        ic1 = 2.0 * v1 - ic1
        ic2 = 2.0 * v2 - ic2
        out[i] = v2
    return out


def highpass1(x, cutoff):
    """One-pole high-pass."""
    a = math.exp(-2.0 * math.pi * cutoff / RATE)
    out = [0.0] * len(x)
    prev_x = prev_y = 0.0
    for i, v in enumerate(x):
        prev_y = a * (prev_y + v - prev_x)
        prev_x = v
        out[i] = prev_y
    return out


def envelope(n, attack, release_at, release):
    """Linear attack, hold, exponential-ish release ending at zero, in
    seconds; release_at is the frame where the release starts."""
    out = [0.0] * n
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    for i in range(n):
        g = 1.0 if i >= a else i / a
        if i >= release_at:
            u = (i - release_at) / r
            g *= 0.0 if u >= 1.0 else (1.0 - u) ** 2
        out[i] = g
    return out


# ---------------------------------------------------------------- drums

def kick(rng):
    n = int(0.42 * RATE)
    out = [0.0] * n
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 46.0 + 120.0 * math.exp(-t / 0.028)
        phase += 2.0 * math.pi * f / RATE
        amp = math.exp(-t / 0.2) * min(1.0, t / 0.0015)
        out[i] = math.tanh(1.6 * math.sin(phase) * amp)
    click = lowpass([rng.random() * 2.0 - 1.0 for _ in range(200)], 3000.0)
    for i in range(len(click)):
        out[i] += click[i] * 0.25 * (1.0 - i / len(click))
    return out


def snare(rng):
    n = int(0.3 * RATE)
    noise = highpass1([rng.random() * 2.0 - 1.0 for _ in range(n)], 900.0)
    noise = lowpass(noise, 7000.0)
    out = [0.0] * n
    p1 = p2 = 0.0
    for i in range(n):
        t = i / RATE
        f = 180.0 + 40.0 * math.exp(-t / 0.01)
        p1 += 2.0 * math.pi * f / RATE
        p2 += 2.0 * math.pi * f * 1.78 / RATE
        tone = (math.sin(p1) + 0.5 * math.sin(p2)) * math.exp(-t / 0.045)
        out[i] = 0.55 * tone + 1.1 * noise[i] * math.exp(-t / 0.075)
        out[i] *= min(1.0, t / 0.001)
    return out


def hat(rng, decay, length):
    n = int(length * RATE)
    noise = [rng.random() * 2.0 - 1.0 for _ in range(n)]
    noise = highpass1(highpass1(noise, 6000.0), 6000.0)
    out = [0.0] * n
    for i in range(n):
        t = i / RATE
        fade = 1.0 if i < n - 200 else (n - i) / 200.0
        out[i] = noise[i] * math.exp(-t / decay) * min(1.0, t / 0.0005) * fade
    return out


def drums():
    rng = random.Random(1201)
    tr = Track()
    k, s = kick(rng), snare(rng)
    closed = [hat(rng, 0.018, 0.09) for _ in range(4)]
    opened = hat(rng, 0.16, 0.45)
    hl, hr = pan_gains(0.3)
    for bar in range(BARS):
        base = bar * 16   # sixteenth steps
        kicks = [0, 8, 10] if bar < 3 else [0, 6, 8, 11]
        for step in kicks:
            tr.add(at((base + step) / 4), k, 0.8, 0.8)
        for step in (4, 12):
            tr.add(at((base + step) / 4), s, 0.55, 0.55)
        if bar == 3:
            tr.add(at((base + 15) / 4), s, 0.14, 0.14)
        for step in range(0, 16, 2):
            if bar == 3 and step == 14:
                tr.add(at((base + step) / 4), opened, 0.35 * hl, 0.35 * hr)
                continue
            vel = 0.42 if step % 4 == 0 else 0.27
            tr.add(at((base + step) / 4), closed[(bar + step) % 4], vel * hl, vel * hr)
        if bar in (1, 3):
            for step in (7, 13):
                tr.add(at((base + step) / 4), closed[step % 4], 0.14 * hl, 0.14 * hr)
    return tr


# ---------------------------------------------------------------- bass

def bass_note(midi, length_beats, rng):
    n_gate = at(length_beats)
    n = n_gate + int(0.03 * RATE)
    f = hz(midi)
    osc = saw(f, n, rng.random())
    sub = [math.sin(2.0 * math.pi * f * i / RATE) for i in range(n)]
    mix = [0.55 * a + 0.6 * b for a, b in zip(osc, sub)]
    filt = lowpass(mix, lambda i: 260.0 + 1500.0 * math.exp(-i / (0.07 * RATE)), 1.1)
    env = envelope(n, 0.004, n_gate, 0.03)
    return [math.tanh(1.3 * a * e) for a, e in zip(filt, env)]


def bass():
    rng = random.Random(3303)
    tr = Track()
    # (position in eighths, length in eighths, interval above the root)
    groove = [(0, 1.6, 0), (2, 0.8, 0), (3, 0.8, 12), (4, 1.6, 0),
              (6, 0.8, 7), (7, 0.8, 12)]
    for bar, (_, root, _) in enumerate(CHORDS):
        for pos, length, interval in groove:
            note = root + interval
            if bar == 3 and pos == 7:
                note = root + 4         # B leading back to A
            tr.add(at(bar * 4 + pos / 2), bass_note(note, length / 2, rng), 0.8, 0.8)
    return tr


# ---------------------------------------------------------------- chords

def pad_voice(midi, length_beats, rng):
    n_gate = at(length_beats)
    release = 0.7
    n = n_gate + int(release * RATE)
    left = [0.0] * n
    right = [0.0] * n
    for cents, wl, wr in ((-9.0, 0.85, 0.25), (0.0, 0.55, 0.55), (9.0, 0.25, 0.85)):
        osc = saw(hz(midi) * 2.0 ** (cents / 1200.0), n, rng.random())
        for i in range(n):
            left[i] += osc[i] * wl
            right[i] += osc[i] * wr
    cutoff = lambda i: 900.0 + 900.0 * min(1.0, i / (0.5 * RATE))
    left = lowpass(left, cutoff)
    right = lowpass(right, cutoff)
    env = envelope(n, 0.18, n_gate, release)
    return [a * e for a, e in zip(left, env)], [b * e for b, e in zip(right, env)]


def chords():
    rng = random.Random(4404)
    tr = Track()
    for bar, (_, _, triad) in enumerate(CHORDS):
        for note in triad:
            l, r = pad_voice(note, 4, rng)
            tr.add(at(bar * 4), l, 0.3, 0.3, r)
    # Duck the pads a little on every beat so they breathe with the kick.
    # The shape repeats each beat, so the loop stays seamless.
    for i in range(FRAMES):
        t = (i % BEAT) / RATE
        g = 1.0 - 0.35 * math.exp(-t / 0.11) * min(1.0, t / 0.004 + 0.3)
        tr.left[i] *= g
        tr.right[i] *= g
    return tr


# ---------------------------------------------------------------- melody

NOTE = {"G4": 67, "A4": 69, "B4": 71, "C5": 72, "D5": 74, "E5": 76,
        "F5": 77, "G5": 79}

MELODY = [
    (0, 1, "E5"), (1, 0.5, "D5"), (1.5, 0.5, "C5"), (2, 1, "A4"), (3, 0.5, "C5"), (3.5, 0.5, "E5"),
    (4, 1.5, "F5"), (5.5, 0.5, "E5"), (6, 1, "C5"), (7, 1, "A4"),
    (8, 1, "E5"), (9, 0.5, "G5"), (9.5, 0.5, "E5"), (10, 1, "C5"), (11, 0.5, "D5"), (11.5, 0.5, "E5"),
    (12, 1.5, "D5"), (13.5, 0.5, "B4"), (14, 1, "G4"), (15, 1, "B4"),
]


def pluck(midi, length_beats):
    n_gate = at(length_beats * 0.9)
    n = n_gate + int(0.12 * RATE)
    f = hz(midi)
    out = [0.0] * n
    wc = 2.0 * math.pi * f / RATE
    for i in range(n):
        t = i / RATE
        index = 0.4 + 2.2 * math.exp(-t / 0.06)
        mod = math.sin(2.0 * wc * i)
        out[i] = (math.sin(wc * i + index * mod) + 0.25 * math.sin(2.0 * wc * i)) \
            * (0.35 + 0.65 * math.exp(-t / 0.3))
    env = envelope(n, 0.004, n_gate, 0.12)
    return [a * e for a, e in zip(out, env)]


def circular_delay(tr, delay_frames, feedback, wet, taps):
    """Ping-pong echo, applied around the loop so it wraps like the notes."""
    dry_l, dry_r = tr.left[:], tr.right[:]
    mono = [(a + b) * 0.5 for a, b in zip(dry_l, dry_r)]
    for k in range(1, taps + 1):
        g = wet * feedback ** (k - 1)
        shift = (k * delay_frames) % FRAMES
        dst = tr.left if k % 2 == 1 else tr.right
        for i in range(FRAMES):
            dst[(i + shift) % FRAMES] += mono[i] * g


def melody():
    tr = Track()
    gl, gr = pan_gains(-0.15)
    for beat, length, name in MELODY:
        tr.add(at(beat), pluck(NOTE[name], length), 0.5 * gl, 0.5 * gr)
    circular_delay(tr, at(0.75), 0.45, 0.32, 8)
    return tr


# ---------------------------------------------------------------- output

def normalise(tr):
    peak = max(max(abs(v) for v in tr.left), max(abs(v) for v in tr.right))
    assert peak > 0.0 and not math.isnan(peak)
    g = 10.0 ** (PEAK_DBFS / 20.0) / peak
    tr.left = [v * g for v in tr.left]
    tr.right = [v * g for v in tr.right]


def pcm_bytes(tr):
    frames = []
    for a, b in zip(tr.left, tr.right):
        frames.append(max(-32768, min(32767, int(round(a * 32767.0)))))
        frames.append(max(-32768, min(32767, int(round(b * 32767.0)))))
    return struct.pack("<%dh" % len(frames), *frames)


def encode(pcm, path, title):
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
           "-f", "s16le", "-ar", str(RATE), "-ac", "2", "-i", "-",
           "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
           "-c:a", "libmp3lame", "-b:a", BITRATE,
           "-metadata", "title=" + title, "-metadata", "artist=Chorusdeck",
           "-f", "mp3", path]
    subprocess.run(cmd, input=pcm, check=True)


def decode(path):
    """The file as ffmpeg decodes it: encoder delay and padding removed by
    way of the LAME/Xing header."""
    res = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path,
                          "-f", "s16le", "-ac", "2", "-ar", str(RATE), "-"],
                         stdout=subprocess.PIPE, check=True)
    return res.stdout


def check(path, source_pcm):
    data = decode(path)
    assert len(data) % 4 == 0
    frames = len(data) // 4
    assert frames == FRAMES, "%s decodes to %d frames, want %d" % (path, frames, FRAMES)
    dec = struct.unpack("<%dh" % (frames * 2), data)
    src = struct.unpack("<%dh" % (frames * 2), source_pcm)
    peak = max(abs(v) for v in dec) / 32768.0
    rms = math.sqrt(sum(v * v for v in dec) / len(dec)) / 32768.0
    clipped = sum(1 for v in dec if v in (32767, -32768))
    # Aligned to the source sample for sample: proves the gapless trim.
    err = sum((a - b) ** 2 for a, b in zip(dec, src))
    sig = sum(b * b for b in src)
    snr = 10.0 * math.log10(sig / max(err, 1))
    # The jump from the last frame to the first must look like any other step.
    steps = [abs(dec[i + 2] - dec[i]) for i in range(0, len(dec) - 2)]
    typical = sorted(steps)[int(len(steps) * 0.999)]
    wrap = max(abs(dec[0] - dec[-2]), abs(dec[1] - dec[-1]))
    size = os.path.getsize(path)
    print("%-11s %d frames @ %d Hz, peak %.1f dBFS, RMS %.1f dBFS, SNR vs source %.1f dB, "
          "wrap step %d (99.9%% step %d), %d bytes"
          % (os.path.basename(path), frames, RATE, 20 * math.log10(peak),
             20 * math.log10(rms), snr, wrap, typical, size))
    assert clipped == 0, "clipped samples"
    assert -30.0 < 20 * math.log10(rms) < -12.0
    assert snr > 15.0, "decoded audio does not line up with the source"
    assert wrap <= typical, "audible jump at the loop point"
    assert size < 300 * 1024
    return frames


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    parts = [("Drums", drums), ("Bass", bass), ("Chords", chords), ("Melody", melody)]
    counts = {}
    mix_l = [0.0] * FRAMES
    mix_r = [0.0] * FRAMES
    for name, make in parts:
        tr = make()
        normalise(tr)
        for i in range(FRAMES):
            mix_l[i] += tr.left[i]
            mix_r[i] += tr.right[i]
        pcm = pcm_bytes(tr)
        path = os.path.join(OUT_DIR, name + ".mp3")
        encode(pcm, path, name)
        counts[name] = check(path, pcm)
    assert len(set(counts.values())) == 1, counts
    mix_peak = max(max(abs(v) for v in mix_l), max(abs(v) for v in mix_r))
    print("all four: %d frames = %.3f s; sum of the four peaks at %.1f dBFS"
          % (FRAMES, FRAMES / RATE, 20 * math.log10(mix_peak)))
    if "--wav" in sys.argv:
        import wave
        mix = Track()
        mix.left, mix.right = mix_l, mix_r
        normalise(mix)
        with wave.open(os.path.join(tempfile.gettempdir(), "chorusdeck-mix.wav"), "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm_bytes(mix))


if __name__ == "__main__":
    main()
