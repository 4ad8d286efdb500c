# The pictures the end-to-end scripts read: a window read with xwd (24 or 32 bits a pixel, the
# ZPixmap format Xvfb gives) and the game's own PCX screenshots. The X server's directory is put on
# PYTHONPATH by xvfb.bash.
import struct
import sys


def _xwd(path):
    data = open(path, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, fmt, w, hgt = h[0], h[2], h[4], h[5]
    bpp, bpl, ncolors = h[11], h[12], h[19]
    if fmt != 2 or bpp not in (24, 32):
        sys.exit('unexpected XWD format %d with %d bits' % (fmt, bpp))
    return data, h, w, hgt, header_size + ncolors * 12, bpp // 8, bpl


def read_xwd(path):
    """Width, height and rows of pixels, each pixel its first three bytes as they are stored."""
    data, _, w, hgt, off, step, bpl = _xwd(path)
    return w, hgt, [[data[off + y * bpl + x * step: off + y * bpl + x * step + 3] for x in range(w)]
                    for y in range(hgt)]


def read_xwd_rgb(path):
    """Width, height and rows of (r, g, b) tuples, each channel scaled to 0..255 by the file's masks."""
    data, h, w, hgt, off, step, bpl = _xwd(path)
    order = 'little' if h[7] == 0 else 'big'
    masks = h[14:17]

    def channel(v, m):
        shift = (m & -m).bit_length() - 1
        return ((v & m) >> shift) * 255 // (m >> shift)

    rows = []
    for y in range(hgt):
        row = data[off + y * bpl: off + y * bpl + w * step]
        rows.append([tuple(channel(int.from_bytes(row[x * step: x * step + step], order), m) for m in masks)
                     for x in range(w)])
    return w, hgt, rows


def read_pcx(path):
    """Width, height, the palette indices row by row, and the 256 (r, g, b) entries of its palette."""
    data = open(path, 'rb').read()
    xmin, ymin, xmax, ymax = struct.unpack('<4H', data[4:12])
    w, h = xmax - xmin + 1, ymax - ymin + 1
    pixels, i = bytearray(), 128
    while len(pixels) < w * h:
        b = data[i]
        i += 1
        if b >= 0xC0:
            pixels += bytes([data[i]]) * (b & 0x3F)
            i += 1
        else:
            pixels.append(b)
    pal = data[-768:]
    return w, h, pixels, [tuple(pal[3 * k: 3 * k + 3]) for k in range(256)]
