"""A geometric stroke font: each glyph is a set of lines and elliptic arcs
in units of the x-height (baseline at 0, y up). Only the letters the artwork
uses are defined. Drawn with round-capped strokes by raster.Canvas."""

import math

ASC = 1.45          # ascender / cap height


def _arc(cx, cy, rx, ry, a0, a1, steps=None):
    """Polyline of an elliptic arc from angle a0 to a1 (degrees, CCW)."""
    if steps is None:
        steps = max(6, int(abs(a1 - a0) / 6))
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def _line(*pts):
    return list(pts)


# glyph: (advance width, [polylines])
GLYPHS = {
    "C": (1.25, [_arc(0.68, 0.725, 0.68, 0.725, 48, 312)]),
    "a": (1.0, [_arc(0.5, 0.5, 0.5, 0.5, 0, 360), _line((1.0, 1.0), (1.0, 0.0))]),
    "c": (0.95, [_arc(0.5, 0.5, 0.5, 0.5, 45, 315)]),
    "d": (1.0, [_arc(0.5, 0.5, 0.5, 0.5, 0, 360), _line((1.0, ASC), (1.0, 0.0))]),
    "e": (1.0, [_line((0.0, 0.5), (1.0, 0.5)) + _arc(0.5, 0.5, 0.5, 0.5, 0, 318)[1:]]),
    "h": (0.9, [_line((0.0, ASC), (0.0, 0.0)),
                _arc(0.45, 0.55, 0.45, 0.45, 180, 0) + [(0.9, 0.0)]]),
    "k": (0.82, [_line((0.0, ASC), (0.0, 0.0)), _line((0.78, 1.0), (0.0, 0.36)),
                 _line((0.3, 0.6), (0.82, 0.0))]),
    "l": (0.0, [_line((0.0, ASC), (0.0, 0.0))]),
    "m": (1.4, [_line((0.0, 1.0), (0.0, 0.0)),
                _arc(0.35, 0.62, 0.35, 0.38, 180, 0) + [(0.7, 0.0)],
                _arc(1.05, 0.62, 0.35, 0.38, 180, 0) + [(1.4, 0.0)]]),
    "n": (0.9, [_line((0.0, 1.0), (0.0, 0.0)),
                _arc(0.45, 0.55, 0.45, 0.45, 180, 0) + [(0.9, 0.0)]]),
    "o": (1.0, [_arc(0.5, 0.5, 0.5, 0.5, 0, 360)]),
    "p": (1.0, [_arc(0.5, 0.5, 0.5, 0.5, 0, 360), _line((0.0, 1.0), (0.0, -0.45))]),
    "r": (0.62, [_line((0.0, 1.0), (0.0, 0.0)), _arc(0.5, 0.5, 0.5, 0.5, 180, 75)]),
    "s": (0.8, [_arc(0.4, 0.75, 0.38, 0.25, 15, 270) + _arc(0.4, 0.25, 0.38, 0.25, 90, -165)[1:]]),
    "t": (0.6, [_line((0.22, 1.32), (0.22, 0.2)) + _arc(0.47, 0.2, 0.25, 0.2, 180, 280)[1:],
                _line((0.0, 1.0), (0.58, 1.0))]),
    "u": (0.9, [[(0.0, 1.0)] + _arc(0.45, 0.45, 0.45, 0.45, 180, 360) + [(0.9, 1.0)],
                _line((0.9, 1.0), (0.9, 0.0))]),
    "y": (0.9, [_line((0.0, 1.0), (0.45, 0.02)), _line((0.9, 1.0), (0.28, -0.45))]),
    " ": (0.3, []),
}

SPACING = 0.3       # between glyphs, in x-heights


def text_width(text, size, tracking=SPACING):
    """Width in pixels of text set at x-height `size`, stroke centres."""
    units = sum(GLYPHS[ch][0] for ch in text) + tracking * (len(text) - 1)
    return units * size


def text_segments(text, left, baseline, size, tracking=SPACING):
    """Line segments in pixels (y down) for text whose first stroke centre
    starts at `left` and whose baseline lies at `baseline`."""
    segs = []
    x = left
    for ch in text:
        advance, lines = GLYPHS[ch]
        for poly in lines:
            pts = [(x + px * size, baseline - py * size) for px, py in poly]
            segs.extend(zip(pts, pts[1:]))
        x += (advance + tracking) * size
    return segs
