#!/usr/bin/env python3
"""Writes examples/torus.scn: a striped torus mesh of 4096 triangles in two
materials, standing on a box pedestal on a box floor, with a backdrop of
separate triangles and a sphere; or examples/still_life.scn: a tiled vase
and a pear, meshes with vertex normals and texture coordinates, with fruit
and a marble ball on a wooden table; or examples/soft_still_life.scn, the
same under lights with soft shadows.

  make_mesh.py [rings] [sides]    default 64 x 32 (2 x rings x sides triangles)
  make_mesh.py --still-life [sides]
                                  default 24 (the segments around the vase;
                                  the pear gets two thirds of them)
  make_mesh.py --soft-still-life [sides]
                                  the same still life under two sphere
                                  lights with soft shadows, into
                                  examples/soft_still_life.scn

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


STILL_LIFE_COMMENT = """\
# A still life: a tiled vase and a pear (meshes whose vertices carry
# normals and texture coordinates), an apple, an orange, grapes and a
# marble ball on a wooden table. Written by make_mesh.py --still-life;
# edit that script rather than this file. The meshes are coarse on
# purpose: render with -smooth true to see their vertex normals at work.
"""

SOFT_STILL_LIFE_COMMENT = """\
# The still life of still_life.scn under soft light: the window light is
# a sphere of radius 1.5 seen through 16 shadow rays, the fill light one
# of radius 1 through 4, so every shadow fades out over a penumbra. Written
# by make_mesh.py --soft-still-life; edit that script rather than this
# file. Render with -smooth true for round fruit without jagged shadow
# lines where the light grazes them.
"""

STILL_LIFE_LIGHTS = """\
light "window" {
  position < -5 7 5 >
  diffuse < 0.9 0.85 0.75 >
  specular < 1 1 1 >
}

light "fill" {
  position < 5 3 4 >
  diffuse < 0.25 0.27 0.32 >
  specular < 0.3 0.3 0.3 >
}
"""

SOFT_STILL_LIFE_LIGHTS = """\
light "window" {
  position < -5 7 5 >
  diffuse < 0.9 0.85 0.75 >
  specular < 1 1 1 >
  radius 1.5
  samples 16
}

light "fill" {
  position < 5 3 4 >
  diffuse < 0.25 0.27 0.32 >
  specular < 0.3 0.3 0.3 >
  radius 1
  samples 4
}
"""

STILL_LIFE = """\
{comment}background < 0.1 0.1 0.12 >
ambient < 0.15 0.15 0.15 >

view {{
  eye < 0.2 1.7 4.2 >
  lookat < 0 0.7 0 >
  up < 0 1 0 >
}}

{lights}
material "wood" {{
  ambient {{ image "textures/wood.png" }}
  diffuse {{ image "textures/wood.png" }}
  specular < 0.3 0.3 0.3 >
  exponent 20
}}

material "glaze" {{
  ambient {{ image "textures/tiles.pcx" }}
  diffuse {{ image "textures/tiles.pcx" }}
  specular < 0.9 0.9 0.9 >
  exponent 50
}}

material "pear" {{
  ambient < 0.55 0.6 0.15 >
  diffuse < 0.7 0.75 0.2 >
  specular < 0.4 0.4 0.3 >
  exponent 25
}}

material "grape" {{
  ambient < 0.25 0.1 0.3 >
  diffuse < 0.4 0.15 0.5 >
  specular < 0.8 0.8 0.8 >
  exponent 60
}}

# The back wall.
box {{ p0 < -8 0 -2.5 > p1 < 8 6 -2.7 > color < 0.35 0.3 0.28 > }}

# A marble ball, an apple and an orange.
sphere {{ center < 1.3 0.42 -0.75 > radius 0.42
         material {{ ambient {{ marble {{ scale 2 distortion 1.5 ramp {{ < 0.25 0.25 0.3 > < 0.95 0.95 0.9 > }} }} }}
                    diffuse {{ marble {{ scale 2 distortion 1.5 ramp {{ < 0.25 0.25 0.3 > < 0.95 0.95 0.9 > }} }} }}
                    specular < 1 1 1 > exponent 80 }} }}
sphere {{ center < 0.95 0.3 0.6 > radius 0.3
         material {{ ambient < 0.6 0.08 0.05 > diffuse < 0.8 0.1 0.06 > specular < 0.7 0.7 0.7 > exponent 40 }} }}
sphere {{ center < -0.85 0.32 0.75 > radius 0.32
         material {{ ambient < 0.7 0.35 0.05 > diffuse < 0.95 0.5 0.08 > specular < 0.5 0.5 0.4 > exponent 20 }} }}

"""


def num_list(values):
    return " ".join(num(v) for v in values)


def catmull_rom(points, steps):
    """Points along a Catmull-Rom curve through points, steps per span."""
    out = []
    ext = [points[0]] + points + [points[-1]]
    for i in range(1, len(ext) - 2):
        p0, p1, p2, p3 = ext[i - 1], ext[i], ext[i + 1], ext[i + 2]
        for k in range(steps):
            t = k / steps
            out.append(tuple(
                0.5 * (2 * p1[c] + (-p0[c] + p2[c]) * t + (2 * p0[c] - 5 * p1[c] + 4 * p2[c] - p3[c]) * t * t
                       + (-p0[c] + 3 * p1[c] - 3 * p2[c] + p3[c]) * t * t * t)
                for c in range(2)))
    out.append(points[-1])
    return out


def lathe(name, material, profile, sides, centre, u_repeat, v_repeat, grouped):
    """The mesh statement of a surface of revolution around the y axis.

    profile is a list of (radius, height) points from bottom to top; a
    radius of 0 closes the surface there with a single vertex. Each vertex
    gets the normal of the surface of revolution (from the profile's slope)
    and texture coordinates: u around the axis, v along the profile. The
    seam repeats its column so that u runs on to u_repeat. Entries follow
    each v, or (grouped) come as all v, then all n, then all uv.
    """
    cx, cy, cz = centre
    rows = []  # per profile point: vertex indices, one per column (or one)
    pos, nor, tex = [], [], []
    # Arc length along the profile, for v.
    length = [0.0]
    for a, b in zip(profile, profile[1:]):
        length.append(length[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    for k, (r, y) in enumerate(profile):
        a = profile[max(k - 1, 0)]
        b = profile[min(k + 1, len(profile) - 1)]
        dr, dy = b[0] - a[0], b[1] - a[1]
        d = math.hypot(dr, dy)
        nr, ny = dy / d, -dr / d
        v = v_repeat * length[k] / length[-1]
        if r == 0:
            rows.append([len(pos)] * (sides + 1))
            pos.append((cx, cy + y, cz))
            nor.append((0, 1 if ny > 0 else -1, 0))
            tex.append((0.5 * u_repeat, v))
            continue
        row = []
        for j in range(sides + 1):
            ang = 2 * math.pi * j / sides
            c, s = math.cos(ang), math.sin(ang)
            row.append(len(pos))
            pos.append((cx + r * s, cy + y, cz + r * c))
            nor.append((nr * s, ny, nr * c))
            tex.append((u_repeat * j / sides, v))
        rows.append(row)
    lines = ['mesh "%s" {' % name, '  material "%s"' % material]
    if grouped:
        lines += ["  v " + vec(*p) for p in pos]
        lines += ["  n " + vec(*n) for n in nor]
        lines += ["  uv < %s >" % num_list(t) for t in tex]
    else:
        for p, n, t in zip(pos, nor, tex):
            lines.append("  v %s n %s uv < %s >" % (vec(*p), vec(*n), num_list(t)))
    for lo, hi in zip(rows, rows[1:]):
        for j in range(sides):
            quad = (lo[j], lo[j + 1], hi[j + 1], hi[j])
            for tri in ((quad[0], quad[1], quad[2]), (quad[0], quad[2], quad[3])):
                if len(set(tri)) < 3:
                    continue  # at a pole
                # Wound so that the face normal agrees with the vertex
                # normals, which point out of the surface.
                pa, pb, pc = (pos[i] for i in tri)
                e1 = [pb[c] - pa[c] for c in range(3)]
                e2 = [pc[c] - pa[c] for c in range(3)]
                fn = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
                vn = [sum(nor[i][c] for i in tri) for c in range(3)]
                if sum(fn[c] * vn[c] for c in range(3)) < 0:
                    tri = (tri[0], tri[2], tri[1])
                lines.append("  t < %d %d %d >" % tri)
    lines.append("}")
    return "\n".join(lines) + "\n"


def table(size, repeat):
    """The table top: a square mesh at y = 0 whose uv entries repeat the
    wood picture."""
    h = size / 2
    lines = ['mesh "table" {', '  material "wood"']
    for x, z, u, v in ((-h, -h, 0, repeat), (h, -h, repeat, repeat), (h, h, repeat, 0), (-h, h, 0, 0)):
        lines.append("  v %s uv < %s %s >" % (vec(x, 0, z), num(u), num(v)))
    lines.append("  t < 3 2 1 > t < 3 1 0 >")
    lines.append("}")
    return "\n".join(lines) + "\n"


def grapes():
    """A bunch of grapes: small spheres in a loose cone."""
    lines = ["# Grapes."]
    for layer, (count, radius, y) in enumerate(((6, 0.27, 0.12), (5, 0.2, 0.3), (3, 0.11, 0.47), (1, 0, 0.6))):
        for i in range(count):
            ang = 2 * math.pi * i / count + layer * 0.5
            x, z = -1.35 + radius * math.cos(ang), -0.35 + radius * math.sin(ang)
            lines.append('sphere { center %s radius 0.12 material "grape" }' % vec(x, y, z))
    return "\n".join(lines) + "\n\n"


def still_life(sides, soft=False):
    vase = [(0.28, 0), (0.42, 0.25), (0.47, 0.55), (0.36, 0.95), (0.2, 1.25), (0.22, 1.45), (0.3, 1.55)]
    # Outside up to the lip, then the inside back down.
    outside = catmull_rom(vase, 3)
    inside = [(r - 0.04, y) for r, y in reversed(catmull_rom(vase[3:], 3))]
    inside[0] = (0.27, 1.53)
    pear = catmull_rom([(0, 0), (0.3, 0.05), (0.34, 0.25), (0.24, 0.5), (0.13, 0.7), (0.08, 0.85), (0, 0.9)], 2)
    text = STILL_LIFE.format(comment=SOFT_STILL_LIFE_COMMENT if soft else STILL_LIFE_COMMENT,
                             lights=SOFT_STILL_LIFE_LIGHTS if soft else STILL_LIFE_LIGHTS)
    return (text + table(12, 3) + "\n" + grapes()
            + "# The vase: entries interleaved, each v followed by its n and uv.\n"
            + lathe("vase", "glaze", outside + inside, sides, (-0.3, 0, -0.45), 4, 3, False) + "\n"
            + "# The pear: all v, then all n, then all uv.\n"
            + lathe("pear", "pear", pear, max(3, sides * 2 // 3), (0.35, 0, 0.05), 1, 1, True))


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("--still-life", "--soft-still-life"):
        soft = sys.argv[1] == "--soft-still-life"
        sides = int(sys.argv[2]) if len(sys.argv) > 2 else 24
        if sides < 3:
            sys.exit("make_mesh.py: sides must be at least 3")
        path = os.path.join(HERE, "soft_still_life.scn" if soft else "still_life.scn")
        with open(path, "w", newline="\n") as f:
            f.write(still_life(sides, soft))
        print("wrote %s" % path)
        return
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
