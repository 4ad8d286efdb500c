# A window read back from the X server (xwd) and the colours it shows: python3 xwd_colours.py
# WINDOW.xwd MIN_COLOURS fails when fewer show.
import struct, sys

def read_xwd(path):
    data = open(path, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, fmt, depth, w, hgt = h[0], h[2], h[3], h[4], h[5]
    byte_order, bpp, bpl = h[7], h[11], h[12]
    masks = h[14:17]
    ncolors = h[19]
    if fmt != 2 or bpp not in (24, 32):
        sys.exit('unexpected XWD format %d with %d bits' % (fmt, bpp))
    off = header_size + ncolors * 12
    step = bpp // 8
    order = '<' if byte_order == 0 else '>'
    def channel(v, m):
        shift = (m & -m).bit_length() - 1
        return ((v & m) >> shift) * 255 // (m >> shift)
    rows = []
    for y in range(hgt):
        row = data[off + y * bpl: off + y * bpl + w * step]
        px = []
        for x in range(w):
            b = row[x * step: x * step + step]
            v = int.from_bytes(b, 'little' if order == '<' else 'big')
            px.append(tuple(channel(v, m) for m in masks))
        rows.append(px)
    return w, hgt, rows

xw, xh, screen = read_xwd(sys.argv[1])
colours = len(set(p for row in screen for p in row))
if colours < int(sys.argv[2]):
    sys.exit('only %d colours on the %dx%d window' % (colours, xw, xh))
print('%dx%d window read back from the X server, %d colours' % (xw, xh, colours))
