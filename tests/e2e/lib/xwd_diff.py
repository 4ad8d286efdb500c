# Compares two window pictures read with xwd: prints the share of pixels that differ (0 .. 1).
import struct, sys

def read_xwd(path):
    data = open(path, 'rb').read()
    h = struct.unpack('>25I', data[:100])
    header_size, fmt, w, hgt = h[0], h[2], h[4], h[5]
    byte_order, bpp, bpl, ncolors = h[7], h[11], h[12], h[19]
    if fmt != 2 or bpp not in (24, 32):
        sys.exit('unexpected XWD format %d with %d bits' % (fmt, bpp))
    off = header_size + ncolors * 12
    step = bpp // 8
    return w, hgt, [data[off + y * bpl: off + y * bpl + w * step] for y in range(hgt)], step

wa, ha, a, sa = read_xwd(sys.argv[1])
wb, hb, b, sb = read_xwd(sys.argv[2])
if (wa, ha) != (wb, hb):
    print(1.0)
    sys.exit(0)
differ = sum(1 for y in range(ha) for x in range(wa) if a[y][x * sa: x * sa + 3] != b[y][x * sb: x * sb + 3])
print('%.4f' % (differ / float(wa * ha)))
