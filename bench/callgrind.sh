#!/usr/bin/env bash
# Counts the instructions velt executes on one scene under callgrind, a figure
# that, unlike wall time, barely moves on a noisy machine; use it to judge a
# change to the renderer.
#
#   bench/callgrind.sh [-s SIZE] [-t TOP] [-d DIR] [-b BUILD] SCENE [velt options ...]
#     SCENE   a .scn file, or one of flake terrain city marble mix glass (written
#             by scenegen into DIR, default /tmp/velt-bench, if missing)
#     -s      picture width and height (default 128)
#     -t      also list the TOP functions by own instruction count (default 0)
#     -b      build directory holding velt (default build-bench)
#   velt options go through unchanged, e.g. -bvh true.
#
# Prints "instructions: N"; the callgrind file stays in DIR for callgrind_annotate.
# Uses the Release binary in the build directory (run bench/run or build it first).
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
SIZE=128
TOP=0
DIR=/tmp/velt-bench

die() { echo "bench/callgrind.sh: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
    case $1 in
        -s) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "-s needs a positive number"; SIZE=$2; shift 2 ;;
        -t) [[ ${2:-} =~ ^[0-9]+$ ]] || die "-t needs a number"; TOP=$2; shift 2 ;;
        -d) [ -n "${2:-}" ] || die "-d needs a directory"; DIR=$2; shift 2 ;;
        -b) [ -n "${2:-}" ] || die "-b needs a directory"; BUILD=$(cd "$2" 2>/dev/null && pwd) || die "no directory '$2'"; shift 2 ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || die "no scene given (try --help)"
SCENE=$1; shift

command -v valgrind >/dev/null 2>&1 || die "valgrind is not installed (apt-get install valgrind)"
[ -x "$BUILD/velt" ] || die "missing $BUILD/velt (build it: cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELT_BENCH=ON && cmake --build build-bench -j2)"
mkdir -p "$DIR" || die "cannot create $DIR"

case $SCENE in
    flake|terrain|city|marble|mix|glass)
        name=$SCENE
        SCENE="$DIR/$name.scn"
        if [ ! -f "$SCENE" ]; then
            [ -x "$BUILD/bench/scenegen" ] || die "missing $BUILD/bench/scenegen"
            "$BUILD/bench/scenegen" -o "$DIR" "$name" >/dev/null || die "scenegen failed"
        fi
        ;;
    *) [ -f "$SCENE" ] || die "no scene file '$SCENE'"; name=$(basename "$SCENE" .scn) ;;
esac

out="$DIR/callgrind.$name.out"
log="$DIR/callgrind.$name.log"
valgrind --tool=callgrind --callgrind-out-file="$out" "$BUILD/velt" "$SCENE" -o "$DIR/callgrind.$name.ppm" \
    -w "$SIZE" -h "$SIZE" "$@" >"$log" 2>&1
rc=$?
[ $rc = 0 ] || die "velt failed under valgrind (status $rc), see $log"

total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out" | head -1)
[ -n "$total" ] || total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
[ -n "$total" ] || die "no instruction total in $out"
echo "scene: $SCENE (${SIZE} x ${SIZE}${*:+, $*})"
echo "instructions: $total"
if [ "$TOP" -gt 0 ]; then
    callgrind_annotate --threshold=100 "$out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | head -n "$((TOP + 1))"
fi
