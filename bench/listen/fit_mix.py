"""Fits the ideal mix of the sample loops to a recording of the program."""
import glob
import os
import sys

import numpy as np

work = sys.argv[1]
rate = 44100
rec = np.frombuffer(open(os.path.join(work, 'rec.raw'), 'rb').read(), dtype='<i2')
rec = rec.astype(np.float64).reshape(-1, 2) / 32768.0
loops = {os.path.basename(p)[:-4]: np.frombuffer(open(p, 'rb').read(), dtype='<f4').astype(np.float64).reshape(-1, 2)
         for p in sorted(glob.glob(os.path.join(work, '*.f32')))}


def offset_of(x, y):
    n = 1
    while n < len(x) + len(y):
        n *= 2
    c = np.fft.irfft(np.fft.rfft(x, n) * np.conj(np.fft.rfft(y, n)), n)
    return int(np.argmax(c[:len(x)]))


offsets = {name: offset_of(rec[:, 0], y[:, 0]) for name, y in loops.items()}
for name, o in offsets.items():
    print(f'{name}: best match at frame {o}')
start = min(offsets.values())
model = np.zeros_like(rec)
for y in loops.values():
    seg = np.concatenate([y] * (len(rec) // len(y) + 2))[:len(rec) - start]
    model[start:] += 0.5 * seg
end = start + int(11.5 * rate)
r, m = rec[start:end], model[start:end]
residual = r - m
db = lambda v: 20 * np.log10(np.sqrt(np.mean(v ** 2)) + 1e-12)
print(f'spread of the correlation peaks: {max(offsets.values()) - start} frames (a bass line may peak a frame off;')
print('  the residual below shows whether the loops really share one frame)')
print(f'music {db(r):.1f} dBFS, residual against the ideal gapless mix {db(residual):.1f} dBFS')
print(f'residual below the music: {db(r) - db(residual):.1f} dB')
