#!/usr/bin/env python3
"""Packs PNG images into a Windows .ico file, each image stored as the PNG it is.

usage: make_ico.py OUT.ico IMAGE.png|FOLDER...
A folder stands for every .png file in it. The images must be square, 1 to 256 pixels a side, of different sizes; they are stored
largest first. Windows reads PNG images in icons since Vista.
"""
import pathlib
import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_ico: {name} is not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    files = []
    for arg in map(pathlib.Path, sys.argv[2:]):
        files += sorted(arg.glob("*.png")) if arg.is_dir() else [arg]
    if not files:
        sys.exit("make_ico: no images")
    images = {}
    for name in files:
        data = name.read_bytes()
        width, height = png_size(data, name)
        if width != height or not 1 <= width <= 256:
            sys.exit(f"make_ico: {name} is {width}x{height}, not a square of 1 to 256 pixels")
        if width in images:
            sys.exit(f"make_ico: two images of {width} pixels")
        images[width] = data
    sizes = sorted(images, reverse=True)
    header = struct.pack("<HHH", 0, 1, len(sizes))  # reserved, type 1 (icon), count
    offset = len(header) + 16 * len(sizes)
    entries = b""
    for size in sizes:
        # Width and height 0 mean 256; no palette; 1 plane, 32 bits a pixel.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(images[size]), offset)
        offset += len(images[size])
    with open(sys.argv[1], "wb") as out:
        out.write(header + entries + b"".join(images[size] for size in sizes))


if __name__ == "__main__":
    main()
