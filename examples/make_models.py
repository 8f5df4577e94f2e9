#!/usr/bin/env python3
"""Writes the small models in models/ that meshconv turns into mesh blocks,
in the file forms it reads:

  models/icosphere.obj         icosahedron subdivided twice (162 vertices,
                               320 triangles), faces written v//vn
  models/icosphere.ply         the same, ASCII PLY with normals
  models/icosphere-binary.ply  the same, binary little-endian PLY
  models/torus.obj             torus of 24 x 12 quads, faces written
                               v/vt/vn, with texture coordinates and normals
  models/torus.ply             the same torus, binary little-endian PLY
                               with quads and a colour per vertex
  models/ball-plain.obj        icosahedron subdivided once (42 vertices,
                               80 triangles), positions only: no normals

All faces run counter-clockwise seen from outside, so their normals point
outward. Run it from anywhere; it writes next to itself. Only the standard
library is used, and the output is the same on every run.
"""
import math
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "models")


def num(v):
    """Six decimals at most, without trailing zeros, never "-0"."""
    s = ("%.6f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def rounded(v):
    # What the text files hold, so that the binary files store the same
    # single-precision values as a reader of the text makes of them.
    return float(num(v))


def icosphere(levels):
    t = (1.0 + math.sqrt(5.0)) / 2.0
    points = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
              (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]

    def unit(p):
        n = math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2)
        return (p[0] / n, p[1] / n, p[2] / n)

    points = [unit(p) for p in points]
    for _ in range(levels):
        middles = {}

        def middle(a, b):
            key = (min(a, b), max(a, b))
            if key not in middles:
                pa, pb = points[a], points[b]
                points.append(unit(((pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2, (pa[2] + pb[2]) / 2)))
                middles[key] = len(points) - 1
            return middles[key]

        finer = []
        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            finer += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = finer
    points = [tuple(rounded(c) for c in p) for p in points]
    return points, faces


def torus(rings, sides, major, minor):
    points, normals, uvs, quads = [], [], [], []
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            v = 2 * math.pi * j / sides
            n = (math.cos(v) * math.cos(u), math.sin(v), math.cos(v) * math.sin(u))
            r = major + minor * math.cos(v)
            points.append(tuple(rounded(c) for c in (r * math.cos(u), minor * math.sin(v), r * math.sin(u))))
            normals.append(tuple(rounded(c) for c in n))
    # Texture coordinates repeat the first row and column at the seams.
    for i in range(rings + 1):
        for j in range(sides + 1):
            uvs.append((rounded(i / rings), rounded(j / sides)))
    for i in range(rings):
        for j in range(sides):
            corners = [(i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j)]
            quads.append([(a % rings * sides + b % sides, a * (sides + 1) + b) for a, b in corners])
    return points, normals, uvs, quads


def write_obj(path, comment, points, normals, uvs, faces):
    lines = ["# " + comment, "o " + os.path.splitext(os.path.basename(path))[0]]
    lines += ["v %s %s %s" % tuple(num(c) for c in p) for p in points]
    lines += ["vt %s %s" % tuple(num(c) for c in t) for t in uvs]
    lines += ["vn %s %s %s" % tuple(num(c) for c in n) for n in normals]
    lines += ["f " + " ".join(face) for face in faces]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def ply_header(fmt, comment, vertex_count, vertex_props, face_count, index_type):
    lines = ["ply", "format %s 1.0" % fmt, "comment " + comment, "element vertex %d" % vertex_count]
    lines += ["property %s %s" % (kind, name) for kind, name in vertex_props]
    lines += ["element face %d" % face_count, "property list uchar %s vertex_indices" % index_type, "end_header"]
    return ("\n".join(lines) + "\n").encode("ascii")


def main():
    os.makedirs(HERE, exist_ok=True)

    points, faces = icosphere(2)
    comment = "icosahedron subdivided twice, radius 1, written by make_models.py"
    write_obj(os.path.join(HERE, "icosphere.obj"), comment, points, points, [],
              [["%d//%d" % (i + 1, i + 1) for i in face] for face in faces])

    xyz_normal = [("float", "x"), ("float", "y"), ("float", "z"),
                  ("float", "nx"), ("float", "ny"), ("float", "nz")]
    text = ply_header("ascii", comment, len(points), xyz_normal, len(faces), "int")
    body = ["%s %s %s %s %s %s" % tuple(num(c) for c in p + p) for p in points]
    body += ["3 %d %d %d" % face for face in faces]
    with open(os.path.join(HERE, "icosphere.ply"), "wb") as f:
        f.write(text + ("\n".join(body) + "\n").encode("ascii"))

    data = ply_header("binary_little_endian", comment, len(points), xyz_normal, len(faces), "int")
    for p in points:
        data += struct.pack("<6f", *(p + p))
    for face in faces:
        data += struct.pack("<B3i", 3, *face)
    with open(os.path.join(HERE, "icosphere-binary.ply"), "wb") as f:
        f.write(data)

    points, normals, uvs, quads = torus(24, 12, 1.0, 0.35)
    comment = "torus of 24 x 12 quads, radii 1 and 0.35 round the y axis, written by make_models.py"
    write_obj(os.path.join(HERE, "torus.obj"), comment, points, normals, uvs,
              [["%d/%d/%d" % (v + 1, t + 1, v + 1) for v, t in quad] for quad in quads])

    props = [("float", "x"), ("float", "y"), ("float", "z"),
             ("uchar", "red"), ("uchar", "green"), ("uchar", "blue")]
    data = ply_header("binary_little_endian", comment, len(points), props, len(quads), "uint")
    for k, p in enumerate(points):
        ring = k // 12
        data += struct.pack("<3f3B", *p, 200, 40 + 8 * ring, 40)
    for quad in quads:
        data += struct.pack("<B4I", 4, *[v for v, _ in quad])
    with open(os.path.join(HERE, "torus.ply"), "wb") as f:
        f.write(data)

    points, faces = icosphere(1)
    comment = "icosahedron subdivided once, radius 1, without normals, written by make_models.py"
    write_obj(os.path.join(HERE, "ball-plain.obj"), comment, points, [], [],
              [["%d" % (i + 1) for i in face] for face in faces])


if __name__ == "__main__":
    main()
