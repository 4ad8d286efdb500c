# Counts the distinct pictures a region of the X screen shows over some seconds, as a player's eye
# would count frames while the view turns: the region is read again and again (far more often than
# frames come) and each change is one frame. Reads the screen through libX11 itself, so it needs no
# module beyond Python's own.
# Usage: python3 frame_count.py SECONDS X Y WIDTH HEIGHT  ->  "<frames> frames in <seconds> s, <reads> reads"
import ctypes
import ctypes.util
import sys
import time

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


def main():
    seconds, x, y, w, h = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    name = ctypes.util.find_library('X11')
    if not name:
        sys.exit('frame_count: no libX11')
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                              ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit('frame_count: no X display')
    root = x11.XDefaultRootWindow(display)
    last = None
    frames = reads = 0
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        image = x11.XGetImage(display, root, x, y, w, h, ALL_PLANES, ZPIXMAP)
        if not image:
            sys.exit('frame_count: the region could not be read')
        picture = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        x11.XFree(image.contents.data)
        x11.XFree(image)
        reads += 1
        if picture != last:
            frames += last is not None
            last = picture
    print('%d frames in %.2f s, %d reads' % (frames, time.monotonic() - start, reads))


main()
