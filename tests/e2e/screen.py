#!/usr/bin/env python3
"""Pixel questions about a screenshot, for the whole-process tests.

  screen.py pixel IMAGE X Y              the colour at (X, Y) as rrggbb
  screen.py count IMAGE X Y W H RRGGBB   how many pixels of the area have exactly that colour
  screen.py box IMAGE X Y W H RRGGBB     "x y w h" around those pixels (screen coordinates); status 1 if none
  screen.py across IMAGE X Y W H RRGGBB  the longest horizontal run of that colour in the area
  screen.py blob IMAGE X Y W H           "x y w h" around the pixels that differ from the area's
                                         top-left one (its background); status 1 if none
  screen.py knob IMAGE X Y W H           "x y": the right end of the topmost run of a slider's blue fill
  screen.py run IMAGE X Y W H RRGGBB MIN MAX
                                         "x y": the middle of the topmost horizontal run of that colour
                                         MIN to MAX pixels long; status 1 if none

  screen.py serve                        the screen reader: one question a line on standard input
                                         (its words separated by tabs), one answer a line on
                                         standard output: the status, a tab, the output. Besides
                                         the questions above it takes
                                           grab NAME DISPLAY   the whole screen of DISPLAY, read in
                                                               place (XGetImage), held as IMAGE @NAME
                                           save FOLDER         each held image as FOLDER/NAME.png
                                         An IMAGE that is not @NAME is a file, as above.
"""
import ctypes
import struct
import subprocess
import sys
import zlib


class Failure(Exception):
    pass


class Snapshot:
    """The screen's pixels as XGetImage gives them on a 24-bit screen: 4 bytes a pixel, B G R X."""

    def __init__(self, width, height, stride, data):
        self.width, self.height, self.stride, self.data = width, height, stride, data

    def rgb_row(self, x, y, w):
        start = y * self.stride + 4 * x
        line = self.data[start:start + 4 * w]
        return [(line[i + 2], line[i + 1], line[i]) for i in range(0, 4 * w, 4)]

    def png(self):
        raw = bytearray()
        for r in range(self.height):
            raw.append(0)
            for p in self.rgb_row(0, r, self.width):
                raw.extend(p)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class X11:
    ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2
    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Xlib's own handler ends the process on any error; an error here fails one question.
        self.errors = 0

        def on_error(display, event):
            self.errors += 1
            return 0
        self.handler = self.ERROR_HANDLER(on_error)
        x11.XSetErrorHandler(self.handler)
        self.x11 = x11

    def grab(self, display_name):
        """The whole screen now. A connection for each grab: the server may have been started
        again, or resized, since the last one."""
        display = self.x11.XOpenDisplay(display_name.encode())
        if not display:
            raise Failure(f"cannot open the X display {display_name}")
        try:
            root = self.x11.XDefaultRootWindow(display)
            r, w, h, b, d = ctypes.c_ulong(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
            x, y = ctypes.c_int(), ctypes.c_int()
            if not self.x11.XGetGeometry(display, root, ctypes.byref(r), ctypes.byref(x), ctypes.byref(y),
                                         ctypes.byref(w), ctypes.byref(h), ctypes.byref(b), ctypes.byref(d)):
                raise Failure(f"{display_name}: no size for the screen")
            image = self.x11.XGetImage(display, root, 0, 0, w.value, h.value, self.ALL_PLANES, self.Z_PIXMAP)
            if not image:
                raise Failure(f"{display_name}: XGetImage of the screen failed")
            try:
                im = image.contents
                if im.bits_per_pixel != 32:
                    raise Failure(f"{display_name}: the screen must have 32 bits a pixel, not {im.bits_per_pixel}")
                return Snapshot(im.width, im.height, im.bytes_per_line,
                                ctypes.string_at(im.data, im.bytes_per_line * im.height))
            finally:
                self.x11.XFree(im.data)
                self.x11.XFree(image)
        finally:
            self.x11.XCloseDisplay(display)


def area(image, x, y, w, h, held=None):
    if image.startswith("@"):
        shot = (held or {}).get(image[1:])
        if shot is None:
            raise Failure(f"no image {image} grabbed")
        if x < 0 or y < 0 or w < 0 or h < 0 or x + w > shot.width or y + h > shot.height:
            raise Failure(f"{image}: area {w}x{h}+{x}+{y} lies outside the {shot.width}x{shot.height} screen")
        return [shot.rgb_row(x, y + r, w) for r in range(h)]
    raw = subprocess.run(["convert", image, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    if len(raw) != w * h * 3:
        raise Failure(f"{image}: area {w}x{h}+{x}+{y} lies outside the image")
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def answer(argv, held=None):
    """The question in argv[1:]: (status, output)."""
    out = []
    status = ask(argv, held, lambda *words: out.append(" ".join(map(str, words))))
    return status, " ".join(out)


def ask(argv, held, say):
    command, image = argv[1], argv[2]
    if command == "pixel":
        x, y = int(argv[3]), int(argv[4])
        say("%02x%02x%02x" % area(image, x, y, 1, 1, held)[0][0])
        return 0
    x, y, w, h = map(int, argv[3:7])
    rows = area(image, x, y, w, h, held)
    if command == "knob":
        for r, row in enumerate(rows):
            blue = [c for c, (pr, pg, pb) in enumerate(row) if pb - pr > 100 and pb > 180]
            if len(blue) > 3:
                say(x + max(blue), y + r)
                return 0
        return 1
    if command == "blob":
        hits = [(c, r) for r, row in enumerate(rows) for c, p in enumerate(row) if p != rows[0][0]]
        if not hits:
            return 1
        xs, ys = [c for c, _ in hits], [r for _, r in hits]
        say(x + min(xs), y + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
        return 0
    want = colour(argv[7])
    if command == "run":
        shortest, longest = int(argv[8]), int(argv[9])
        for r, row in enumerate(rows):
            c = 0
            while c < w:
                if row[c] != want:
                    c += 1
                    continue
                start = c
                while c < w and row[c] == want:
                    c += 1
                if shortest <= c - start <= longest:
                    say(x + (start + c - 1) // 2, y + r)
                    return 0
        return 1
    hits = [(c, r) for r, row in enumerate(rows) for c, p in enumerate(row) if p == want]
    if command == "count":
        say(len(hits))
    elif command == "box":
        if not hits:
            return 1
        xs, ys = [c for c, _ in hits], [r for _, r in hits]
        say(x + min(xs), y + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    elif command == "across":
        best = 0
        for row in rows:
            run = 0
            for p in row:
                run = run + 1 if p == want else 0
                best = max(best, run)
        say(best)
    else:
        raise Failure(f"unknown command {command}")
    return 0


def serve():
    x11, held = None, {}
    for line in sys.stdin:
        words = line.rstrip("\n").split("\t")
        try:
            if words[0] == "grab":
                x11 = x11 or X11()
                held[words[1]] = x11.grab(words[2])
                status, output = 0, "@" + words[1]
            elif words[0] == "save":
                for name, shot in held.items():
                    with open(f"{words[1]}/{name}.png", "wb") as f:
                        f.write(shot.png())
                status, output = 0, ""
            else:
                status, output = answer(["screen.py"] + words, held)
        except Exception as e:  # one question failed; the reader goes on
            status, output = 2, f"screen.py {' '.join(words)}: {e}".replace("\n", " ")
        sys.stdout.write(f"{status}\t{output}\n")
        sys.stdout.flush()
    return 0


def main(argv):
    if argv[1:2] == ["serve"]:
        return serve()
    try:
        status, output = answer(argv)
    except Failure as e:
        sys.exit(str(e))
    if output or status == 0:
        print(output)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
