#!/usr/bin/env python3
"""Writes the small pictures that examples/textured.scn maps onto its
surfaces, one in each format velt reads, and the checker floor of other
examples:

  textures/checker.tga  64 x 64 uncompressed 24-bit Targa, bottom row first
  textures/bricks.ppm   64 x 32 raw PPM (P6), top row first
  textures/tiles.pcx    32 x 32 run-length encoded 8-bit PCX with a palette
  textures/wood.png     64 x 64 8-bit RGB PNG, top row first
  textures/checks.png   64 x 64 8-bit RGB PNG: two by two squares that
                        tile seamlessly (the floors of glass_sphere.scn
                        and chrome.scn)

Run it from anywhere; it writes next to itself. Only the standard library
is used, and the output is the same on every run.
"""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "textures")


def checker(x, y):
    # 8 x 8 cells of cream and deep red, with a thin dark border round
    # the whole picture so that the wrap seam is visible.
    if x == 0 or y == 0 or x == 63 or y == 63:
        return (40, 30, 30)
    if ((x // 8) + (y // 8)) % 2 == 0:
        return (235, 225, 200)
    return (160, 30, 40)


def write_tga(path, width, height, pixel):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    body = bytearray()
    for y in range(height):  # row 0 (the bottom) first
        for x in range(width):
            r, g, b = pixel(x, y)
            body += bytes((b, g, r))
    with open(path, "wb") as f:
        f.write(header + body)


def brick(x, y):
    mortar = (200, 195, 185)
    row = y // 8
    if y % 8 == 7:
        return mortar
    offset = 8 if row % 2 else 0
    if (x + offset) % 16 == 15:
        return mortar
    shade = ((x + offset) // 16 * 37 + row * 53) % 40
    return (150 + shade, 60 + shade // 2, 40)


def write_ppm(path, width, height, pixel):
    body = bytearray()
    for y in range(height):  # top row first
        for x in range(width):
            body += bytes(pixel(x, y))
    with open(path, "wb") as f:
        f.write(b"P6\n# example texture\n%d %d\n255\n" % (width, height) + body)


def tile_index(x, y):
    # Four-colour tiles with a diagonal stripe in each.
    if x % 16 == 0 or y % 16 == 0:
        return 3
    if (x % 16) == (y % 16):
        return 2
    return (x // 16 + y // 16) % 2


TILE_PALETTE = [(30, 90, 160), (230, 200, 60), (250, 250, 250), (20, 20, 30)]


def rle_line(values):
    out = bytearray()
    i = 0
    while i < len(values):
        v = values[i]
        n = 1
        while i + n < len(values) and values[i + n] == v and n < 63:
            n += 1
        if n > 1 or v >= 192:
            out += bytes((192 | n, v))
        else:
            out.append(v)
        i += n
    return out


def write_pcx(path, width, height, index):
    line_bytes = width + (width & 1)  # lines hold an even number of bytes
    header = bytearray(128)
    header[0:4] = bytes((10, 5, 1, 8))
    struct.pack_into("<hhhhhh", header, 4, 0, 0, width - 1, height - 1, 72, 72)
    header[65] = 1
    struct.pack_into("<hh", header, 66, line_bytes, 1)
    data = bytearray()
    for y in range(height):
        line = [index(x, y) for x in range(width)] + [0] * (line_bytes - width)
        data += rle_line(line)
    palette = bytearray(768)
    for k, (r, g, b) in enumerate(TILE_PALETTE):
        palette[3 * k:3 * k + 3] = bytes((r, g, b))
    with open(path, "wb") as f:
        f.write(bytes(header) + bytes(data) + b"\x0c" + bytes(palette))


def wood(x, y):
    # Stretched rings round a point below the picture, wavering a little,
    # in light and dark brown.
    d = math.hypot(x - 20.5, (y - 90) * 0.3) + 1.5 * math.sin(y * 0.35)
    ring = (d % 5.0) / 5.0
    shade = 0.72 + 0.28 * math.cos(ring * 2 * math.pi)
    return (int(190 * shade), int(120 * shade), int(62 * shade))


def checks(x, y):
    # Two by two squares of cream and slate, no border: repeated by
    # texture coordinates beyond 1, they make an endless checker floor.
    if (x // 32 + y // 32) % 2 == 0:
        return (225, 218, 200)
    return (60, 66, 80)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):  # top row first
        rows.append(0)  # no filter
        for x in range(width):
            rows += bytes(pixel(x, y))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
                png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + png_chunk(b"IEND", b""))


def main():
    os.makedirs(HERE, exist_ok=True)
    write_tga(os.path.join(HERE, "checker.tga"), 64, 64, checker)
    write_ppm(os.path.join(HERE, "bricks.ppm"), 64, 32, brick)
    write_pcx(os.path.join(HERE, "tiles.pcx"), 32, 32, tile_index)
    write_png(os.path.join(HERE, "wood.png"), 64, 64, wood)
    write_png(os.path.join(HERE, "checks.png"), 64, 64, checks)


if __name__ == "__main__":
    main()
