#!/usr/bin/env python3
"""Draws the program's pictures: the start-screen picture (Splash/), the
application icon (icon/: PNGs, the Windows .ico and an SVG of the same
mark) and the hand pointer (HAND-M.CUR).

Python 3 standard library only. Run from anywhere:
    python3 assets/generators/artwork.py [--preview DIR]
--preview also writes the cursor enlarged as PNG into DIR for a look.
"""

import math
import os
import struct
import sys

import raster
import strokefont

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.normpath(os.path.join(HERE, ".."))

WAVE_COLOURS = [
    (0.10, 0.78, 1.00),     # cyan
    (1.00, 0.30, 0.68),     # magenta
    (1.00, 0.72, 0.18),     # amber
    (0.36, 0.92, 0.58),     # green
    (0.58, 0.45, 1.00),     # violet
]


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


# ---------------------------------------------------------------- splash

SPLASH_W, SPLASH_H = 480, 320


def splash():
    top, bottom = (0.09, 0.11, 0.24), (0.03, 0.04, 0.10)
    cv = raster.Canvas(SPLASH_W, SPLASH_H, background=(0, 0, 0))

    def sky(x, y):
        t = y / SPLASH_H
        base = mix(top, bottom, t)
        # a soft light behind the waves
        d = math.hypot((x - SPLASH_W * 0.5) / 260.0, (y - 200.0) / 120.0)
        glow = 0.10 * max(0.0, 1.0 - d) ** 2
        return tuple(c + glow * w for c, w in zip(base, (0.35, 0.45, 1.0))), 1.0
    cv.fill(sky)

    # Layered waveforms: one band per track, as if several files played at once.
    cy = 208.0
    layers = [
        # colour, amplitude, wavelength, phase, thickness, opacity
        (WAVE_COLOURS[4], 46.0, 300.0, 0.3, 15.0, 0.40),
        (WAVE_COLOURS[3], 30.0, 190.0, 2.1, 11.0, 0.42),
        (WAVE_COLOURS[2], 38.0, 240.0, 4.0, 12.0, 0.45),
        (WAVE_COLOURS[1], 52.0, 350.0, 1.2, 14.0, 0.45),
        (WAVE_COLOURS[0], 26.0, 150.0, 5.1, 10.0, 0.50),
    ]
    for colour, amp, wl, ph, thick, op in layers:
        def centre(x, amp=amp, wl=wl, ph=ph):
            swell = 0.55 + 0.45 * math.sin(math.pi * x / SPLASH_W)
            ripple = 0.18 * math.sin(2 * math.pi * x / (wl * 0.37) + ph * 1.7)
            return cy + amp * swell * (math.sin(2 * math.pi * x / wl + ph) + ripple)

        def half(x, thick=thick, wl=wl, ph=ph):
            return thick * (0.55 + 0.45 * math.cos(2 * math.pi * x / (wl * 1.3) + ph))
        cv.band(centre, half, colour, op, mode="screen")
        cv.band(centre, lambda x: 0.75, mix(colour, (1, 1, 1), 0.5), 0.85, mode="screen")

    # The product name, with a soft shadow so it reads over anything.
    size = 36.0
    name = "Chorusdeck"
    width = strokefont.text_width(name, size)
    left = (SPLASH_W - width) / 2.0
    baseline = 112.0
    segs = strokefont.text_segments(name, left, baseline, size)
    cov = cv.coverage_of_strokes(segs, 3.4)
    shadow = raster.box_blur(cov, 3)
    cv.paint_coverage(shadow, (0.0, 0.0, 0.0), 0.55, dx=2, dy=3)
    cv.paint_coverage(cov, (1.0, 1.0, 1.0), 1.0)

    tag = "play them all at once"
    tsize = 9.0
    tw = strokefont.text_width(tag, tsize, tracking=0.42)
    tsegs = strokefont.text_segments(tag, (SPLASH_W - tw) / 2.0, 146.0, tsize, tracking=0.42)
    cv.paint_coverage(cv.coverage_of_strokes(tsegs, 0.8), (0.72, 0.80, 1.0), 0.9)
    return cv


# ---------------------------------------------------------------- icon

def rounded_square_mask(size, margin, radius):
    """Coverage (0..1) of a rounded square, by signed distance."""
    centre = size / 2.0
    inner = centre - margin - radius    # half side of the straight part
    mask = []
    for y in range(size):
        row = []
        for x in range(size):
            qx = abs(x + 0.5 - centre) - inner
            qy = abs(y + 0.5 - centre) - inner
            d = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius
            row.append(max(0.0, min(1.0, 0.5 - d)))
        mask.append(row)
    return mask


# The mark's geometry in units of a 256-pixel icon, shared by the raster
# renderer and the SVG so the two cannot drift apart.
ICON_MARGIN = 10.0
ICON_RADIUS = 52.0
ICON_TOP, ICON_BOTTOM = (0.16, 0.19, 0.42), (0.05, 0.06, 0.16)
ICON_WAVES = [
    # colour, height of the middle line (share of the side), phase
    (WAVE_COLOURS[0], 0.34, 0.0),
    (WAVE_COLOURS[1], 0.50, 1.9),
    (WAVE_COLOURS[2], 0.66, 3.8),
]
ICON_AMPLITUDE = 0.085          # share of the side
ICON_RIM = (0.6, 0.7, 1.0)


def icon_stroke(target):
    """Stroke width of a wave, in 256ths, for an icon of `target` pixels:
    small icons get bolder strokes, fewer ripples and no glow."""
    return {16: 20.0, 32: 14.0, 48: 12.0}.get(target, 9.0)


def icon_cycles(target):
    return 1.5 if target <= 48 else 2.0


def icon_wave(size, ypos, ph, cycles):
    """The middle line of one wave, y(x) in pixels for an icon of `size`."""
    lo, hi = ICON_MARGIN * size / 256.0, size - ICON_MARGIN * size / 256.0

    def centre(x):
        u = (x - lo) / (hi - lo)
        env = math.sin(math.pi * max(0.0, min(1.0, u)))
        return size * ypos + size * ICON_AMPLITUDE * env * math.sin(2 * math.pi * cycles * u + ph)
    return centre


def icon(size, target=None):
    """The mark: three stacked waveforms in a rounded square, drawn at
    `size` pixels for an icon of `target` pixels."""
    target = target or size
    s = size / 256.0
    cv = raster.Canvas(size, size)
    margin = ICON_MARGIN * s
    mask = rounded_square_mask(size, margin, ICON_RADIUS * s)

    def fill(x, y):
        t = (x + y) / (2.0 * size)
        return mix(ICON_TOP, ICON_BOTTOM, t), mask[int(y)][int(x)]
    cv.fill(fill)

    small = target <= 48
    for colour, ypos, ph in ICON_WAVES:
        centre = icon_wave(size, ypos, ph, icon_cycles(target))
        # stroke width in pixels of the finished icon, whatever its size
        thick = icon_stroke(target) * s
        if not small:
            cv.band(centre, lambda x, t=thick: t * 1.5, colour, 0.22, mode="screen", clip=mask)
        cv.band(centre, lambda x, t=thick: t * 0.55, mix(colour, (1, 1, 1), 0.25), 1.0,
                mode="screen", clip=mask)
    # a faint rim of light on the upper edge
    inner = rounded_square_mask(size, margin + max(1.0, 2.0 * s), (ICON_RADIUS - 2.0) * s)
    for y in range(size):
        for x in range(size):
            rim = mask[y][x] - inner[y][x]
            if rim > 0.0:
                cv.blend(x, y, ICON_RIM, rim * 0.35 * (1.0 - y / size))
    return cv


def _hex(colour):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(c * 255.0 + 0.5))) for c in colour)


def _svg_curve(centre, x0, x1, pieces):
    """Cubic Bezier pieces from x0 to x1 along y = centre(x), to follow a
    "M" or "L" at x0: each piece takes the curve's own slope at both ends,
    which follows a sine closely enough at 256 px."""
    eps = 0.01

    def slope(x):
        return (centre(x + eps) - centre(x - eps)) / (2 * eps)
    xs = [x0 + (x1 - x0) * i / pieces for i in range(pieces + 1)]
    d = []
    for a, b in zip(xs, xs[1:]):
        h = (b - a) / 3.0
        d.append("C%.2f %.2f %.2f %.2f %.2f %.2f" % (
            a + h, centre(a) + slope(a) * h, b - h, centre(b) - slope(b) * h, b, centre(b)))
    return " ".join(d)


def icon_svg():
    """The large icon as SVG (256 x 256 user units), for the scalable entry
    of the icon theme. The small sizes stay hand-tuned PNGs."""
    size = 256
    m, r = ICON_MARGIN, ICON_RADIUS
    side = size - 2 * m
    stroke = icon_stroke(size)
    lo, hi = m, size - m
    out = []
    out.append('<?xml version="1.0" encoding="UTF-8"?>')
    out.append('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="256" height="256" '
               'viewBox="0 0 256 256">')
    out.append('  <title>Chorusdeck</title>')
    out.append('  <defs>')
    out.append('    <linearGradient id="face" gradientUnits="userSpaceOnUse" '
               'x1="0" y1="0" x2="256" y2="256">')
    out.append('      <stop offset="0" stop-color="%s"/>' % _hex(ICON_TOP))
    out.append('      <stop offset="1" stop-color="%s"/>' % _hex(ICON_BOTTOM))
    out.append('    </linearGradient>')
    # The rim fades out towards the bottom, as in the raster icon.
    out.append('    <linearGradient id="rim" gradientUnits="userSpaceOnUse" '
               'x1="0" y1="0" x2="0" y2="256">')
    out.append('      <stop offset="0" stop-color="%s" stop-opacity="0.35"/>' % _hex(ICON_RIM))
    out.append('      <stop offset="1" stop-color="%s" stop-opacity="0"/>' % _hex(ICON_RIM))
    out.append('    </linearGradient>')
    out.append('    <clipPath id="square">')
    out.append('      <rect x="%g" y="%g" width="%g" height="%g" rx="%g"/>' % (m, m, side, side, r))
    out.append('    </clipPath>')
    for k, (colour, ypos, ph) in enumerate(ICON_WAVES):
        centre = icon_wave(size, ypos, ph, icon_cycles(size))
        # Beyond the margins the line is flat; the clip cuts it at the edge.
        out.append('    <path id="wave%d" d="M0 %.2f L%.2f %.2f %s L256 %.2f"/>' % (
            k, centre(lo), lo, centre(lo), _svg_curve(centre, lo, hi, 24), centre(hi)))
    out.append('  </defs>')
    out.append('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="url(#face)"/>'
               % (m, m, side, side, r))
    out.append('  <g clip-path="url(#square)" fill="none" stroke-linecap="butt" '
               'style="isolation:isolate">')
    for k, (colour, ypos, ph) in enumerate(ICON_WAVES):
        out.append('    <use xlink:href="#wave%d" stroke="%s" stroke-width="%g" stroke-opacity="0.22" '
                   'style="mix-blend-mode:screen"/>' % (k, _hex(colour), stroke * 3.0))
        out.append('    <use xlink:href="#wave%d" stroke="%s" stroke-width="%g" '
                   'style="mix-blend-mode:screen"/>'
                   % (k, _hex(mix(colour, (1, 1, 1), 0.25)), stroke * 1.1))
    out.append('  </g>')
    out.append('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="none" '
               'stroke="url(#rim)" stroke-width="2"/>' % (m + 1, m + 1, side - 2, side - 2, r - 1))
    out.append('</svg>')
    return "\n".join(out) + "\n"


def icon_at(size):
    if size >= 128:
        return icon(size)
    return raster.box_downsample(icon(size * 4, size), 4)


# ---------------------------------------------------------------- cursor

# Pointing hand, 32 x 32: '#' black outline, '.' white fill, ' ' clear.
HAND = [
    "                                ",
    "         ##                     ",
    "        #..#                    ",
    "        #..#                    ",
    "        #..#                    ",
    "        #..#                    ",
    "        #..#                    ",
    "        #..###                  ",
    "        #..#..###               ",
    "        #..#..#..###            ",
    "        #..#..#..#..#           ",
    "   ###  #..#..#..#..#           ",
    "  #...# #..#..#..#..#           ",
    "  #....##...........#           ",
    "   #....#...........#           ",
    "    #...............#           ",
    "     #..............#           ",
    "     #..............#           ",
    "      #.............#           ",
    "       #...........#            ",
    "        #..........#            ",
    "        #..........#            ",
    "         #.........#            ",
    "         ###########            ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
]
HOTSPOT = (9, 1)    # the top of the index finger


def hand_rows():
    """32 rows of straight RGBA bytes, with a soft shadow below-right."""
    n = 32
    shape = [[HAND[y][x] for x in range(n)] for y in range(n)]
    rows = []
    for y in range(n):
        row = bytearray(4 * n)
        for x in range(n):
            ch = shape[y][x]
            if ch == "#":
                rgba = (0, 0, 0, 255)
            elif ch == ".":
                rgba = (255, 255, 255, 255)
            else:
                # shadow: the shape moved one pixel right and down, faded
                sx, sy = x - 1, y - 1
                drawn = 0 <= sx < n and 0 <= sy < n and shape[sy][sx] != " "
                rgba = (0, 0, 0, 70) if drawn else (0, 0, 0, 0)
            row[4 * x:4 * x + 4] = bytes(rgba)
        rows.append(bytes(row))
    return rows


def hand_cursor():
    assert HAND[HOTSPOT[1]][HOTSPOT[0]] == "#", "hotspot must lie on the fingertip"
    assert len(HAND) == 32 and all(len(r) == 32 for r in HAND)
    dib = raster.dib_bytes(hand_rows(), 32, 32)
    data = raster.icon_file([(32, 32, dib, False)], cursor_hotspot=HOTSPOT)
    # Self-check of the layout documented in README.md.
    assert len(data) == 4286
    assert struct.unpack_from("<HHH", data, 0) == (0, 2, 1)
    assert struct.unpack_from("<BBBBHHII", data, 6) == (32, 32, 0, 0, 9, 1, 4264, 22)
    assert struct.unpack_from("<IiiHH", data, 22) == (40, 32, 64, 1, 32)
    return data


def enlarged(rows, width, height, factor, checker=True):
    """A preview canvas: the image scaled up, over a checkerboard."""
    cv = raster.Canvas(width * factor, height * factor)
    for y in range(height * factor):
        for x in range(width * factor):
            sx, sy = x // factor, y // factor
            r, g, b, a = rows[sy][4 * sx:4 * sx + 4]
            if checker:
                bg = 0.8 if ((sx // 2 + sy // 2) % 2) else 0.6
                cv.blend(x, y, (bg, bg, bg), 1.0)
            cv.blend(x, y, (r / 255.0, g / 255.0, b / 255.0), a / 255.0)
    return cv


# ---------------------------------------------------------------- main

def main():
    preview = None
    if "--preview" in sys.argv:
        preview = sys.argv[sys.argv.index("--preview") + 1]
        os.makedirs(preview, exist_ok=True)

    splash_dir = os.path.join(ASSETS, "Splash")
    os.makedirs(splash_dir, exist_ok=True)
    cv = splash()
    raster.write_png(os.path.join(splash_dir, "Chorusdeck.png"), cv, alpha=False, dither=True)
    others = [f for f in os.listdir(splash_dir) if f != "Chorusdeck.png"]
    assert not others, "Splash/ must hold the picture only: %s" % others

    icon_dir = os.path.join(ASSETS, "icon")
    os.makedirs(icon_dir, exist_ok=True)
    entries = []
    # Every size of the freedesktop icon theme that menus and docks ask for.
    for size in (16, 32, 48, 64, 128, 256):
        cv = icon_at(size)
        rows = cv.rgba8()
        png = raster.png_bytes(rows, size, size)
        name = "chorusdeck.png" if size == 256 else "chorusdeck-%d.png" % size
        with open(os.path.join(icon_dir, name), "wb") as f:
            f.write(png)
        # Windows takes PNG for the large entry and classic DIBs for the rest.
        if size in (16, 32, 48, 256):
            entries.append((size, size,
                            png if size == 256 else raster.dib_bytes(rows, size, size),
                            size == 256))
    with open(os.path.join(icon_dir, "chorusdeck.ico"), "wb") as f:
        f.write(raster.icon_file(entries))
    svg = icon_svg()
    assert svg.count("<use ") == 2 * len(ICON_WAVES)
    with open(os.path.join(icon_dir, "chorusdeck.svg"), "w", newline="\n") as f:
        f.write(svg)

    cur = hand_cursor()
    with open(os.path.join(ASSETS, "HAND-M.CUR"), "wb") as f:
        f.write(cur)

    if preview:
        raster.write_png(os.path.join(preview, "hand-x8.png"), enlarged(hand_rows(), 32, 32, 8))
        for size in (16, 32, 48):
            cv = icon_at(size)
            raster.write_png(os.path.join(preview, "icon-%d-x4.png" % size),
                             enlarged(cv.rgba8(), size, size, 4, checker=False))
    print("wrote Splash/Chorusdeck.png, icon/, HAND-M.CUR (hotspot %d,%d)" % HOTSPOT)


if __name__ == "__main__":
    main()
