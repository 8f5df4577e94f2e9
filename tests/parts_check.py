#!/usr/bin/env python3
"""Parts of a picture, joined, against the whole picture, byte for byte.

For every scene, query mode (grid, -bvh true, -rgs false, and with --all
also -bvh true -sort true) and antialiasing (none, -aa 4): renders the
whole picture, then the bands -part k/N for N = 1, 2, 7 and 64 and random
tilings by -region rectangles (written as Targa, PNG and PPM in turn),
joins each set with veltjoin and compares the result with the whole.

  tests/parts_check.py --build DIR [--all] [--scratch DIR] [-j JOBS]

Without --all a representative subset runs (ctest runs it): four scenes,
N = 1, 2, 7 and one tiling everywhere, N = 64 and three tilings with the
grid and -aa 4. With --all every bundled example and benchmark scene gets
every N and three tilings. Tilings are drawn from a seed printed with any
failure, so a failure can be replayed.
"""
import argparse
import concurrent.futures
import glob
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODES = {"grid": [], "bvh": ["-bvh", "true"], "list": ["-rgs", "false"], "sort": ["-bvh", "true", "-sort", "true"]}
ANTIALIAS = {"aa1": [], "aa4": ["-aa", "4"]}
FORMATS = [".tga", ".png", ".ppm"]


def run(args):
    r = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")[-400:]))


def tiling(rng, width, height):
    """A random tiling of the picture by rectangles: repeated cuts of a
    random piece across or along, at a random place."""
    pieces = [(0, 0, width, height)]
    for _ in range(rng.randint(2, 9)):
        i = rng.randrange(len(pieces))
        x, y, w, h = pieces[i]
        if w < 2 and h < 2:
            continue
        if h < 2 or (w >= 2 and rng.random() < 0.5):
            c = rng.randint(1, w - 1)
            pieces[i:i + 1] = [(x, y, c, h), (x + c, y, w - c, h)]
        else:
            c = rng.randint(1, h - 1)
            pieces[i:i + 1] = [(x, y, w, c), (x, y + c, w, h - c)]
    rng.shuffle(pieces)
    return pieces


class Check:
    def __init__(self, velt, veltjoin, width, height):
        self.velt, self.veltjoin = velt, veltjoin
        self.width, self.height = width, height

    def velt_args(self, scene, options, out, part):
        return [self.velt, scene, "-w", str(self.width), "-h", str(self.height), "-o", out] + options + part

    def join_and_compare(self, tmp, label, parts, whole):
        joined = os.path.join(tmp, "joined.tga")
        run([self.veltjoin, "-o", joined] + parts)
        with open(joined, "rb") as a, open(whole, "rb") as b:
            if a.read() != b.read():
                raise RuntimeError("%s: the joined picture differs from the whole" % label)
        for p in parts + [joined]:
            os.remove(p)

    def one(self, scene, mode, aa, counts, tilings, seed):
        """Every part set of one scene, mode and antialiasing; returns the
        number of sets compared."""
        options = MODES[mode] + ANTIALIAS[aa]
        name = "%s %s %s" % (os.path.basename(scene), mode, aa)
        with tempfile.TemporaryDirectory(prefix="velt-parts-") as tmp:
            whole = os.path.join(tmp, "whole.tga")
            run(self.velt_args(scene, options, whole, []))
            for n in counts:
                parts = []
                for k in range(n):
                    parts.append(os.path.join(tmp, "band%d.tga" % k))
                    run(self.velt_args(scene, options, parts[-1], ["-part", "%d/%d" % (k, n)]))
                self.join_and_compare(tmp, "%s: %d bands" % (name, n), parts, whole)
            rng = random.Random(seed)
            for t in range(tilings):
                rects = tiling(rng, self.width, self.height)
                parts = []
                for i, (x, y, w, h) in enumerate(rects):
                    parts.append(os.path.join(tmp, "tile%d%s" % (i, FORMATS[i % len(FORMATS)])))
                    run(self.velt_args(scene, options, parts[-1], ["-region", "%d,%d,%d,%d" % (x, y, w, h)]))
                self.join_and_compare(tmp, "%s: tiling %d of seed %d %s" % (name, t, seed, rects), parts, whole)
        return len(counts) + tilings


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="build directory holding velt, veltjoin and bench/scenegen")
    ap.add_argument("--all", action="store_true", help="every scene, every N, three tilings each")
    ap.add_argument("--scratch", help="where the benchmark scenes are written (default: a temporary directory)")
    ap.add_argument("-j", "--jobs", type=int, default=1, help="scene and mode combinations checked at once")
    ap.add_argument("--seed", type=int, default=20, help="first seed of the tilings")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    velt, veltjoin = os.path.join(build, "velt"), os.path.join(build, "veltjoin")
    scenegen = os.path.join(build, "bench", "scenegen")
    scratch = tempfile.TemporaryDirectory(prefix="velt-parts-scenes-") if not args.scratch else None
    scene_dir = args.scratch or scratch.name
    os.makedirs(scene_dir, exist_ok=True)

    if args.all:
        scenes = sorted(glob.glob(os.path.join(ROOT, "examples", "*.scn")))
        scenes += sorted(glob.glob(os.path.join(ROOT, "docs", "examples", "*.scn")))
        bench = ["flake", "terrain", "city", "marble", "mix"]
        modes, width, height = ["grid", "bvh", "list", "sort"], 48, 64
    else:
        scenes = [os.path.join(ROOT, "examples", s) for s in ("spheres.scn", "textured.scn")]
        scenes.append(os.path.join(ROOT, "docs", "examples", "mesh.scn"))
        bench = ["flake"]
        modes, width, height = ["grid", "bvh", "list"], 37, 66
    missing = [b for b in bench if not os.path.exists(os.path.join(scene_dir, b + ".scn"))]
    if missing:
        run([scenegen, "-o", scene_dir] + missing)
    scenes += [os.path.join(scene_dir, b + ".scn") for b in bench]

    check = Check(velt, veltjoin, width, height)
    work = []
    seed = args.seed
    for scene in scenes:
        for mode in modes:
            for aa in ANTIALIAS:
                full = args.all or (mode == "grid" and aa == "aa4")
                counts = [1, 2, 7, 64] if full else [1, 2, 7]
                work.append((scene, mode, aa, counts, 3 if full else 1, seed))
                seed += 1

    failures, sets = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(check.one, *w): w for w in work}
        for f in concurrent.futures.as_completed(futures):
            w = futures[f]
            try:
                sets += f.result()
            except Exception as e:  # report every combination, not just the first
                failures.append(str(e))
                print("FAILED: %s" % e, file=sys.stderr)
    print("parts_check: %d scenes, %d combinations, %d part sets joined; %d failed"
          % (len(scenes), len(work), sets, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
