"""A small anti-aliased rasteriser and the file writers the artwork needs:
PNG, and the Windows icon and cursor formats. Python standard library only,
so the pictures come out the same on any machine.

Colours are (r, g, b) floats in 0..1; the canvas keeps premultiplied RGBA.
"""

import math
import struct
import zlib


class Canvas:
    def __init__(self, width, height, background=None):
        self.w = width
        self.h = height
        if background is None:
            self.px = [0.0] * (4 * width * height)
        else:
            r, g, b = background
            self.px = [r, g, b, 1.0] * (width * height)

    # -- compositing ---------------------------------------------------
    def blend(self, x, y, color, alpha, mode="over"):
        """Composites colour at coverage*opacity alpha onto pixel (x, y)."""
        if alpha <= 0.0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        if alpha > 1.0:
            alpha = 1.0
        i = 4 * (y * self.w + x)
        p = self.px
        if mode == "screen":
            for c in range(3):
                p[i + c] = p[i + c] + color[c] * alpha - p[i + c] * color[c] * alpha
            p[i + 3] = p[i + 3] + alpha - p[i + 3] * alpha
        else:
            k = 1.0 - alpha
            p[i] = color[0] * alpha + p[i] * k
            p[i + 1] = color[1] * alpha + p[i + 1] * k
            p[i + 2] = color[2] * alpha + p[i + 2] * k
            p[i + 3] = alpha + p[i + 3] * k

    def fill(self, shade):
        """shade(x, y) -> ((r, g, b), alpha) for every pixel centre."""
        for y in range(self.h):
            for x in range(self.w):
                color, alpha = shade(x + 0.5, y + 0.5)
                self.blend(x, y, color, alpha)

    def apply_mask(self, mask):
        """Multiplies every pixel by mask[y][x] (0..1)."""
        for y in range(self.h):
            row = mask[y]
            for x in range(self.w):
                m = row[x]
                if m < 1.0:
                    i = 4 * (y * self.w + x)
                    for c in range(4):
                        self.px[i + c] *= m

    # -- shapes --------------------------------------------------------
    def band(self, center, half, color, alpha, mode="over", clip=None, sub=4):
        """Fills the area between center(x) - half(x) and center(x) + half(x)
        (x in pixels, y down). The half thickness is taken across the curve,
        so steep parts keep their width. Anti-aliased by exact vertical
        coverage, averaged over `sub` horizontal sub-samples."""
        eps = 0.01
        for x in range(self.w):
            cov = {}
            for s in range(sub):
                fx = x + (s + 0.5) / sub
                c = center(fx)
                slope = (center(fx + eps) - center(fx - eps)) / (2 * eps)
                h = half(fx) * math.sqrt(1.0 + slope * slope)
                top, bot = c - h, c + h
                for y in range(max(0, int(math.floor(top))), min(self.h, int(math.ceil(bot)))):
                    overlap = min(bot, y + 1.0) - max(top, float(y))
                    if overlap > 0.0:
                        cov[y] = cov.get(y, 0.0) + overlap / sub
            for y, v in cov.items():
                a = alpha * min(1.0, v)
                if clip is not None:
                    a *= clip[y][x]
                self.blend(x, y, color, a, mode)

    def coverage_of_strokes(self, segments, radius):
        """Coverage map {(x, y): c} of round-capped strokes of the given
        radius along line segments ((x0, y0), (x1, y1)) in pixels."""
        best = {}
        for (x0, y0), (x1, y1) in segments:
            lx0 = max(0, int(math.floor(min(x0, x1) - radius - 1)))
            lx1 = min(self.w - 1, int(math.ceil(max(x0, x1) + radius + 1)))
            ly0 = max(0, int(math.floor(min(y0, y1) - radius - 1)))
            ly1 = min(self.h - 1, int(math.ceil(max(y0, y1) + radius + 1)))
            dx, dy = x1 - x0, y1 - y0
            ll = dx * dx + dy * dy
            for y in range(ly0, ly1 + 1):
                py = y + 0.5
                for x in range(lx0, lx1 + 1):
                    px = x + 0.5
                    t = 0.0 if ll == 0 else ((px - x0) * dx + (py - y0) * dy) / ll
                    t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
                    ex, ey = px - (x0 + t * dx), py - (y0 + t * dy)
                    d = math.sqrt(ex * ex + ey * ey)
                    key = (x, y)
                    if d < best.get(key, 1e9):
                        best[key] = d
        cov = {}
        for key, d in best.items():
            c = radius + 0.5 - d
            if c > 0.0:
                cov[key] = 1.0 if c > 1.0 else c
        return cov

    def paint_coverage(self, cov, color, alpha, dx=0, dy=0, mode="over"):
        for (x, y), c in cov.items():
            self.blend(x + dx, y + dy, color, c * alpha, mode)

    # -- output --------------------------------------------------------
    def rgba8(self, dither=False):
        """Straight (not premultiplied) 8-bit RGBA rows, top row first."""
        bayer = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5]
        rows = []
        p = self.px
        for y in range(self.h):
            row = bytearray(4 * self.w)
            for x in range(self.w):
                i = 4 * (y * self.w + x)
                a = p[i + 3]
                off = (bayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0 if dither else 0.5
                for c in range(3):
                    v = p[i + c] / a if a > 1e-6 else 0.0
                    row[4 * x + c] = max(0, min(255, int(v * 255.0 + off)))
                row[4 * x + 3] = max(0, min(255, int(a * 255.0 + 0.5)))
            rows.append(bytes(row))
        return rows


def box_downsample(canvas, factor):
    """A canvas `factor` times smaller, each pixel the mean of its block."""
    out = Canvas(canvas.w // factor, canvas.h // factor)
    n = factor * factor
    for y in range(out.h):
        for x in range(out.w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(factor):
                base = 4 * ((y * factor + sy) * canvas.w + x * factor)
                for sx in range(factor):
                    for c in range(4):
                        acc[c] += canvas.px[base + 4 * sx + c]
            i = 4 * (y * out.w + x)
            for c in range(4):
                out.px[i + c] = acc[c] / n
    return out


def box_blur(cov, radius, passes=3):
    """Blurs a sparse coverage map; returns a new sparse map."""
    for _ in range(passes):
        for axis in (0, 1):
            acc = {}
            for (x, y), v in cov.items():
                for k in range(-radius, radius + 1):
                    key = (x + k, y) if axis == 0 else (x, y + k)
                    acc[key] = acc.get(key, 0.0) + v
            n = 2 * radius + 1
            cov = {key: v / n for key, v in acc.items()}
    return cov


# ---------------------------------------------------------------- PNG

def _png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png_bytes(rows, width, height, alpha=True):
    """PNG of 8-bit RGBA rows (alpha=False drops the alpha channel)."""
    bpp = 4 if alpha else 3
    raw = bytearray()
    prev = bytes(width * bpp)
    for row in rows:
        if not alpha:
            row = bytes(b for i, b in enumerate(row) if i % 4 != 3)
        candidates = []
        for ftype in range(5):
            out = bytearray(len(row))
            for i in range(len(row)):
                a = row[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                pred = (0, a, b, (a + b) >> 1, _paeth(a, b, c))[ftype]
                out[i] = (row[i] - pred) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in out)
            candidates.append((cost, ftype, out))
        cost, ftype, out = min(candidates, key=lambda t: t[0])
        raw.append(ftype)
        raw += out
        prev = row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", ihdr)
            + _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _png_chunk(b"IEND", b""))


def write_png(path, canvas, alpha=True, dither=False):
    with open(path, "wb") as f:
        f.write(png_bytes(canvas.rgba8(dither), canvas.w, canvas.h, alpha))


# ---------------------------------------------------------------- ICO / CUR

def dib_bytes(rows, width, height):
    """The image part of an icon or cursor entry: BITMAPINFOHEADER (height
    doubled for the XOR and AND halves), 32-bit BGRA rows bottom-up, then
    the 1-bit AND mask bottom-up (1 = transparent), rows padded to 4 bytes."""
    mask_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            xor += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def icon_file(images, cursor_hotspot=None):
    """An .ico (type 1) or, with a hotspot (x, y), a .cur (type 2) file.
    images: list of (width, height, data, is_png) where data is the entry's
    image bytes (a DIB from dib_bytes or a whole PNG file)."""
    kind = 2 if cursor_hotspot is not None else 1
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for width, height, data, _ in images:
        if kind == 2:
            f1, f2 = cursor_hotspot
        else:
            f1, f2 = 1, 32          # colour planes, bits per pixel
        out += struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, 0, 0, f1, f2,
                           len(data), offset + len(body))
        body += data
    return out + body
