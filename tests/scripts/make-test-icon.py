#!/usr/bin/env python3
"""Writes the icon that the branding tests give qm-build --icon.

    make-test-icon.py OUT.ico

Four images, each of its own colour so that a test can tell which one
Windows chose: 16 x 16 and 32 x 32 bitmaps of 32 bits a pixel, a 48 x 48
bitmap of 8 bits with a palette, and a 256 x 256 PNG (RGBA), as icon
editors save the large size. The same bytes on every run.
"""
import struct
import sys
import zlib


def bitmap(size, bits, colour):
    """A bitmap image: header, palette (8 bits), colour rows, mask rows."""
    r, g, b = colour
    if bits == 32:
        row = bytes((b, g, r, 255)) * size
        palette = b""
    else:
        row = bytes((1,)) * size  # palette entry 1
        palette = struct.pack("<BBBB", 0, 0, 0, 0) + struct.pack("<BBBB", b, g, r, 0) + bytes(4 * 254)
    row += bytes((-len(row)) % 4)
    mask_row = bytes(((size + 31) // 32) * 4)  # every pixel shown
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 256 if bits == 8 else 0, 0)
    return header + palette + row * size + mask_row * size


def png(size, colour):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    r, g, b = colour
    raw = (b"\0" + bytes((r, g, b, 255)) * size) * size
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    # (size, bits, colours in the directory, data)
    images = [
        (16, 32, 0, bitmap(16, 32, (255, 0, 0))),
        (32, 32, 0, bitmap(32, 32, (0, 255, 0))),
        (48, 8, 0, bitmap(48, 8, (0, 0, 255))),
        (256, 32, 0, png(256, (255, 255, 0))),
    ]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bits, colours, data in images:
        side = size % 256  # 256 is written as 0
        out += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    for image in images:
        out += image[3]
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
