#!/usr/bin/env python3
"""Draws the small icons that a playlist row shows before its path while a
start is in effect: waiting, playing, playing in a loop, finished, stopped
silent, and muted by the user. Each icon is drawn at 12 x 12 and again at 24 x 24 for screens
at twice the density (Qt picks the "@2x" file there).

The shapes are signed-distance functions on a 12-unit grid, so both sizes
come from the same drawing; straight edges sit on whole units and stay sharp
at 1x. Python 3 standard library only. Run from anywhere:
    python3 assets/generators/stateicons.py [--preview DIR]
--preview also writes every icon enlarged eight times into DIR.
"""

import math
import os
import sys

import raster

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.normpath(os.path.join(HERE, ".."))
OUT = os.path.join(ASSETS, "states")

GRID = 12           # design units; one unit is one pixel at 1x
SCALES = (1, 2)
SUB = 4             # sub-samples per pixel and axis

GREEN = (0.13, 0.60, 0.24)
AMBER = (0.86, 0.52, 0.02)
GREY = (0.42, 0.44, 0.48)
DARK = (0.24, 0.26, 0.30)
RED = (0.84, 0.12, 0.10)


# ---------------------------------------------------------------- distances
# Every function answers the signed distance (negative inside) of point
# (x, y) in design units.

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, half):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half


def segment(ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def d(x, y):
        t = ((x - ax) * dx + (y - ay) * dy) / ll
        t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) - half
    return d


def polyline(points, half):
    parts = [segment(*points[i], *points[i + 1], half) for i in range(len(points) - 1)]
    return lambda x, y: min(p(x, y) for p in parts)


def polygon(points):
    """Exact distance to a simple polygon (even-odd inside test)."""
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    return d


def box(x0, y0, x1, y1):
    return polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def arc(cx, cy, r, half, start, end):
    """A stroke along the circle from angle `start` to `end` (degrees,
    clockwise on screen from three o'clock), with round ends."""
    a0, a1 = math.radians(start), math.radians(end)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def d(x, y):
        a = math.atan2(y - cy, x - cx)
        # the angle measured from the start, clockwise, in 0 .. 2 pi
        rel = (a - a0) % (2 * math.pi)
        if rel <= (a1 - a0) % (2 * math.pi):
            return abs(math.hypot(x - cx, y - cy) - r) - half
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half
    return d


def union(*parts):
    return lambda x, y: min(p(x, y) for p in parts)


# ---------------------------------------------------------------- icons
# Each icon is a list of (distance, colour) layers painted in order, for a
# picture at `scale` times the design size.

def waiting(scale):
    # a clock face: the start is due, the hands are moving towards it
    return [
        (ring(6, 6, 4.6, 0.8), AMBER),
        (union(segment(6, 6, 6, 3.2, 0.65), segment(6, 6, 8.2, 6, 0.65)), AMBER),
    ]


def playing(scale):
    return [(polygon([(3, 1.5), (3, 10.5), (10.5, 6)]), GREEN)]


def looping(scale):
    # a circle that runs back into itself, the arrow head at its open end
    head = polygon([(4.3, 0.2), (4.3, 4.3), (7.7, 2.25)])
    return [
        (arc(6, 6, 4.0, 1.0, -40.0, 250.0), GREEN),
        (head, GREEN),
    ]


def finished(scale):
    return [(polyline([(2.3, 6.3), (4.8, 8.8), (9.8, 3.0)], 1.05), GREY)]


def stopped(scale):
    return [(box(3, 3, 9, 9), DARK)]


def silent(scale):
    # a loudspeaker with a red cross where its sound would be
    speaker = polygon([(1, 5), (3, 5), (5, 3), (5, 10), (3, 8), (1, 8)])
    # Five pixels each way, so that the strokes meet in one pixel; at 1x they
    # keep to the diagonal pixels, wider they would merge into a blot.
    half = 0.65 if scale > 1 else 0.42
    cross = union(segment(6.5, 4.5, 10.5, 8.5, half), segment(6.5, 8.5, 10.5, 4.5, half))
    return [(speaker, DARK), (cross, RED)]


def muted(scale):
    # the loudspeaker turned off by the user: struck through, no red alarm
    speaker = polygon([(1, 5), (3, 5), (5, 3), (5, 10), (3, 8), (1, 8)])
    half = 0.7 if scale > 1 else 0.5
    return [(speaker, DARK), (segment(1.5, 10.5, 10.5, 1.5, half), AMBER)]


ICONS = {
    "waiting": waiting,
    "playing": playing,
    "looping": looping,
    "finished": finished,
    "stopped": stopped,
    "silent": silent,
    "muted": muted,
}


# ---------------------------------------------------------------- drawing

# Every icon sits on a pale halo this wide (design units), so that it reads
# on a dark list as well as on a white one, where the halo disappears.
HALO = 0.8
HALO_COLOUR = (1.0, 1.0, 1.0)
HALO_ALPHA = 0.75


def draw(layers, scale, with_halo=True):
    size = GRID * scale
    cv = raster.Canvas(size, size)
    n = SUB * SUB
    shapes = [dist for dist, _ in layers]
    halo = (lambda x, y: min(d(x, y) for d in shapes) - HALO, HALO_COLOUR, HALO_ALPHA)
    for dist, colour, opacity in ([halo] if with_halo else []) + [(d, c, 1.0) for d, c in layers]:
        for py in range(size):
            for px in range(size):
                hits = 0
                for sy in range(SUB):
                    y = (py + (sy + 0.5) / SUB) / scale
                    for sx in range(SUB):
                        if dist((px + (sx + 0.5) / SUB) / scale, y) < 0.0:
                            hits += 1
                if hits:
                    cv.blend(px, py, colour, opacity * hits / n)
    return cv


def check(name, cv, scale):
    """Stops on a picture that cannot be right: empty, cut at the border, or
    too faint to read at its size."""
    rows = cv.rgba8()
    size = GRID * scale
    alpha = [rows[y][4 * x + 3] for y in range(size) for x in range(size)]
    solid = sum(1 for a in alpha if a >= 192)
    assert solid >= 8 * scale * scale, "%s@%dx is too faint (%d solid pixels)" % (name, scale, solid)
    border = [rows[y][4 * x + 3] for y in range(size) for x in range(size)
              if x in (0, size - 1) or y in (0, size - 1)]
    assert max(border) < 200, "%s@%dx touches its border" % (name, scale)


def main():
    preview = None
    if "--preview" in sys.argv:
        preview = sys.argv[sys.argv.index("--preview") + 1]
        os.makedirs(preview, exist_ok=True)

    os.makedirs(OUT, exist_ok=True)
    written = []
    for name, make in ICONS.items():
        for scale in SCALES:
            # The halo may reach the border; the icon itself may not.
            check(name, draw(make(scale), scale, with_halo=False), scale)
            cv = draw(make(scale), scale)
            file = name + (".png" if scale == 1 else "@%dx.png" % scale)
            raster.write_png(os.path.join(OUT, file), cv)
            written.append(file)
            if preview:
                size = GRID * scale
                big = enlarged(cv.rgba8(), size, 8 // scale)
                raster.write_png(os.path.join(preview, "%s-%dx-large.png" % (name, scale)), big)
    stray = sorted(set(f for f in os.listdir(OUT) if f.endswith(".png")) - set(written))
    assert not stray, "states/ holds pictures no icon makes: %s" % stray
    print("wrote %d pictures to %s" % (len(written), os.path.relpath(OUT, ASSETS)))


def enlarged(rows, size, factor):
    """The picture scaled up over white, as the list shows it."""
    cv = raster.Canvas(size * factor, size * factor, background=(1, 1, 1))
    for y in range(size * factor):
        for x in range(size * factor):
            r, g, b, a = rows[y // factor][4 * (x // factor):4 * (x // factor) + 4]
            cv.blend(x, y, (r / 255.0, g / 255.0, b / 255.0), a / 255.0)
    return cv


if __name__ == "__main__":
    main()
