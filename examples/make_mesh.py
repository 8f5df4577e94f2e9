#!/usr/bin/env python3
"""Writes examples/torus.scn: a striped torus mesh of 4096 triangles in two
materials, standing on a box pedestal on a box floor, with a backdrop of
separate triangles and a sphere.

  make_mesh.py [rings] [sides]    default 64 x 32 (2 x rings x sides triangles)

Run it from anywhere; it writes next to itself. The output is the same on
every run.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def num(v):
    """A number with at most five decimals, never "-0"."""
    s = "%.5f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def vec(x, y, z):
    return "< %s %s %s >" % (num(x), num(y), num(z))


def torus(rings, sides, major, minor, centre, tilt):
    """The mesh statement of a torus around the y axis, tilted about x.

    Vertex (i, j) lies on ring i (angle around the y axis) and side j
    (angle around the tube). Triangles run counter-clockwise seen from
    outside, so their normals point away from the tube's centre line.
    Bands of four rings alternate between the two materials.
    """
    cx, cy, cz = centre
    ct, st = math.cos(tilt), math.sin(tilt)
    lines = ['mesh "torus" {']
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            v = 2 * math.pi * j / sides
            r = major + minor * math.cos(v)
            x, y, z = r * math.cos(u), minor * math.sin(v), r * math.sin(u)
            # Tilt about the x axis, then move into place.
            y, z = y * ct - z * st, y * st + z * ct
            lines.append("  v " + vec(cx + x, cy + y, cz + z))
    current = None
    for i in range(rings):
        material = "gold" if (i // 4) % 2 == 0 else "teal"
        if material != current:
            lines.append('  material "%s"' % material)
            current = material
        n = (i + 1) % rings
        for j in range(sides):
            m = (j + 1) % sides
            a, b = i * sides + j, n * sides + j
            c, d = n * sides + m, i * sides + m
            lines.append("  t < %d %d %d > t < %d %d %d >" % (a, d, c, a, c, b))
    lines.append("}")
    return "\n".join(lines) + "\n"


HEADER = """\
# A torus mesh of {count} triangles in two materials on a box pedestal,
# with a backdrop of separate triangles. Written by make_mesh.py; edit
# that script rather than this file.
background < 0.04 0.05 0.08 >
ambient < 0.12 0.12 0.14 >

view {{
  eye < 0 3.2 8.5 >
  lookat < 0 1.5 0 >
  up < 0 1 0 >
}}

light "key" {{
  position < -6 9 7 >
  diffuse < 0.9 0.88 0.8 >
  specular < 1 1 1 >
}}

light "rim" {{
  position < 7 5 -3 >
  diffuse < 0.3 0.32 0.4 >
  specular < 0.4 0.4 0.5 >
}}

material "gold" {{
  ambient < 0.45 0.35 0.1 >
  diffuse < 0.85 0.65 0.2 >
  specular < 1 0.9 0.6 >
  exponent 60
}}

material "teal" {{
  ambient < 0.05 0.3 0.3 >
  diffuse < 0.1 0.6 0.6 >
  specular < 0.8 0.8 0.8 >
  exponent 30
}}

material "stone" {{
  ambient < 0.35 0.33 0.3 >
  diffuse < 0.6 0.57 0.52 >
}}

# Floor and pedestal: boxes, corners given in any order.
box {{ p0 < 6 -0.2 6 > p1 < -6 0 -6 > material "stone" }}
box {{ p0 < -1.15 0 -1.15 > p1 < 1.15 0.35 1.15 > color < 0.5 0.2 0.15 > }}

# A sphere resting on the pedestal, seen through the torus' hole.
sphere {{ center < 0 0.85 -0.1 > radius 0.5 color < 0.8 0.8 0.85 > }}

"""


def backdrop():
    """A zigzag wall of separate triangles behind the scene, facing +z."""
    lines = ["# The backdrop: separate triangles, alternately light and dark."]
    for k in range(12):
        x0 = -6 + k
        shade = "< 0.25 0.3 0.45 >" if k % 2 == 0 else "< 0.15 0.18 0.3 >"
        lines.append(
            "triangle { a { p %s } b { p %s } c { p %s } color %s }"
            % (vec(x0, 0, -4), vec(x0 + 1, 0, -4), vec(x0 + 0.5, 4, -4.5), shade))
        if k < 11:
            lines.append(
                "triangle { a { p %s } b { p %s } c { p %s } color %s }"
                % (vec(x0 + 1, 0, -4), vec(x0 + 1.5, 4, -4.5), vec(x0 + 0.5, 4, -4.5), shade))
    return "\n".join(lines) + "\n\n"


def main():
    rings = int(sys.argv[1]) if len(sys.argv) > 1 else 64
    sides = int(sys.argv[2]) if len(sys.argv) > 2 else 32
    if rings < 3 or sides < 3:
        sys.exit("make_mesh.py: rings and sides must be at least 3")
    text = (HEADER.format(count=2 * rings * sides) + backdrop()
            + torus(rings, sides, 1.3, 0.42, (0, 2.0, 0), math.radians(65)))
    path = os.path.join(HERE, "torus.scn")
    with open(path, "w", newline="\n") as f:
        f.write(text)
    print("wrote %s (%d triangles in the mesh)" % (path, 2 * rings * sides))


if __name__ == "__main__":
    main()
