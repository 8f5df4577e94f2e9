#!/usr/bin/env python3
"""A small PNG decoder and encoder that share no code with velt, for the
end-to-end tests: only the standard library (zlib) is used.

  png_tool.py decode in.png out.ppm   8-bit RGB or RGBA PNG, not interlaced,
                                      to a raw PPM, top row first (alpha
                                      dropped); every chunk's CRC is checked
  png_tool.py encode in.tga out.png   uncompressed 24-bit Targa, bottom row
                                      first, to an 8-bit RGB PNG whose rows
                                      use each of the five filters in turn

Exits with status 1 and a message on standard error for anything else.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.stderr.write("png_tool: %s\n" % message)
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(kind, row, prior, bpp):
    out = bytearray(row)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        if kind == 0:
            add = 0
        elif kind == 1:
            add = a
        elif kind == 2:
            add = b
        elif kind == 3:
            add = (a + b) // 2
        elif kind == 4:
            add = paeth(a, b, c)
        else:
            fail("unknown filter type %d" % kind)
        out[i] = (out[i] + add) & 255
    return out


def decode(data):
    if data[:8] != SIGNATURE:
        fail("not a PNG signature")
    pos, header, idat = 8, None, b""
    while True:
        if pos + 8 > len(data):
            fail("file ends inside a chunk header")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            fail("file ends inside chunk %r" % kind)
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            fail("CRC error in chunk %r" % kind)
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        fail("no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail("only 8-bit RGB or RGBA without interlacing (got depth %d, colour type %d)" % (depth, colour))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        fail("%d bytes of pixel data for %d x %d" % (len(raw), width, height))
    rows, prior = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        prior = unfilter(raw[start], raw[start + 1:start + 1 + stride], prior, bpp)
        rows.append(prior)
    rgb = bytearray()
    for row in rows:
        for x in range(width):
            rgb += row[x * bpp:x * bpp + 3]
    return width, height, bytes(rgb)


def filter_row(kind, row, prior, bpp):
    out = bytearray(len(row))
    for i in range(len(row)):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out[i] = (row[i] - predictor) & 255
    return out


def encode(tga):
    if len(tga) < 18 or tga[2] != 2 or tga[16] != 24 or tga[0] != 0:
        fail("only uncompressed 24-bit Targa files without an ID field")
    width, height = struct.unpack("<HH", tga[12:16])
    stride = width * 3
    pixels = tga[18:18 + height * stride]
    if len(pixels) != height * stride:
        fail("Targa file is short")
    raw, prior = bytearray(), bytearray(stride)
    for y in range(height):
        source = pixels[(height - 1 - y) * stride:(height - y) * stride]  # top row first
        row = bytearray()
        for x in range(width):
            b, g, r = source[3 * x:3 * x + 3]
            row += bytes((r, g, b))
        kind = y % 5
        raw.append(kind)
        raw += filter_row(kind, row, prior, 3)
        prior = row

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("decode", "encode"):
        fail("usage: png_tool.py decode in.png out.ppm | encode in.tga out.png")
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    if sys.argv[1] == "decode":
        width, height, rgb = decode(data)
        out = b"P6\n%d %d\n255\n" % (width, height) + rgb
    else:
        out = encode(data)
    with open(sys.argv[3], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
