#!/usr/bin/env bash
# Antialiasing cost: renders each benchmark scene with one ray a pixel,
# with -aa 4 on every pixel (-aa-thresh 0) and with -aa 4 refined only at
# colour steps (the default threshold, or -t), and prints the processor
# seconds of ray tracing for each and their ratios to the single ray.
# Processor seconds (user + system, all threads) rather than wall time, so
# that other work on the machine moves the figures less; the tracing share
# is the run's total less that of the same scene rendered at 1 x 1 pixel
# (reading and building).
#
#   bench/aa.sh [-b BUILD_DIR] [-d SCRATCH_DIR] [-s SIZE] [-n RUNS] [-t THRESHOLD] [scene ...]
#     -b DIR        build directory holding velt and bench/scenegen (default build-bench)
#     -d DIR        where the scenes and pictures go (default /tmp/velt-aa)
#     -s SIZE       picture width and height (default 1024)
#     -n RUNS       timed runs of each render; the median is printed (default 1)
#     -t THRESHOLD  -aa-thresh of the adaptive column (default: velt's own)
#   scenes: flake terrain city marble mix (default: all)
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
DIR=/tmp/velt-aa
SIZE=1024
RUNS=1
THRESHOLD=()
SCENES=()

die() { echo "bench/aa.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
    case $1 in
        -b) [ -n "${2:-}" ] || die "-b needs a directory"; BUILD=$2; shift 2 ;;
        -d) [ -n "${2:-}" ] || die "-d needs a directory"; DIR=$2; shift 2 ;;
        -s) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "-s needs a positive number"; SIZE=$2; shift 2 ;;
        -n) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "-n needs a positive number"; RUNS=$2; shift 2 ;;
        -t) [[ ${2:-} =~ ^[0-9.]+$ ]] || die "-t needs a number"; THRESHOLD=(-aa-thresh "$2"); shift 2 ;;
        -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        flake|terrain|city|marble|mix) SCENES+=("$1"); shift ;;
        *) die "unknown argument '$1' (try --help)" ;;
    esac
done
[ ${#SCENES[@]} -gt 0 ] || SCENES=(flake terrain city marble mix)
VELT="$BUILD/velt"
SCENEGEN="$BUILD/bench/scenegen"
for b in "$VELT" "$SCENEGEN"; do [ -x "$b" ] || die "missing $b (build first)"; done
[ -x /usr/bin/time ] || die "needs /usr/bin/time for the processor seconds"
mkdir -p "$DIR" || die "cannot create $DIR"
"$SCENEGEN" -o "$DIR" "${SCENES[@]}" >/dev/null || die "scenegen failed"

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
# Median processor seconds of RUNS renders of scene at size x size with the
# extra options.
cpu() {
    local scene=$1 name=$2 size=$3; shift 3
    local times=() i
    for ((i = 0; i < RUNS; i++)); do
        /usr/bin/time -f "%U %S" -o "$DIR/time" "$VELT" "$DIR/$scene.scn" -o "$DIR/$scene-$name.ppm" -w "$size" \
            -h "$size" "$@" >"$DIR/$scene-$name.log" 2>&1 || die "velt failed on $scene ($name), see $DIR/$scene-$name.log"
        times+=("$(awk '{ print $1 + $2 }' "$DIR/time")")
    done
    median "${times[@]}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# Share of the pixels the adaptive picture changed from the single ray's: a
# lower bound on the share it refined.
changed() {
    local n=$((SIZE * SIZE)) header
    header=$(($(stat -c %s "$DIR/$1-one.ppm") - 3 * n))
    cmp -l "$DIR/$1-one.ppm" "$DIR/$1-adaptive.ppm" |
        awk -v n="$n" -v h="$header" '{ p[int(($1 - h - 1) / 3)] = 1 } END { printf "%.1f%%", 100 * length(p) / n }'
}

echo "${SIZE} x ${SIZE}, -aa 4: processor seconds of ray tracing (median of $RUNS), ratio to one ray a pixel"
printf '%-8s %9s %9s %7s %9s %7s %9s\n' scene "one ray" "every px" ratio adaptive ratio changed
for s in "${SCENES[@]}"; do
    base=$(cpu "$s" base 1)
    one=$(awk -v a="$(cpu "$s" one "$SIZE")" -v b="$base" 'BEGIN { print a - b }')
    full=$(awk -v a="$(cpu "$s" full "$SIZE" -aa 4 -aa-thresh 0)" -v b="$base" 'BEGIN { print a - b }')
    adaptive=$(awk -v a="$(cpu "$s" adaptive "$SIZE" -aa 4 "${THRESHOLD[@]}")" -v b="$base" 'BEGIN { print a - b }')
    printf '%-8s %9.2f %9.2f %7s %9.2f %7s %9s\n' "$s" "$one" "$full" "$(ratio "$full" "$one")" "$adaptive" \
        "$(ratio "$adaptive" "$one")" "$(changed "$s")"
done
