#!/usr/bin/env bash
# Scale check: the one-million-triangle terrain mesh of scenegen, rendered
# in all four modes (grid, flat list, hierarchy, sorted hierarchy). Prints
# per mode the load, build and trace seconds velt reports, the wall time,
# the peak resident memory and the picture's checksum (the four should
# agree).
#
#   bench/scale.sh [-b BUILD_DIR] [-d SCRATCH_DIR] [-s SIZE]
#     -b DIR   build directory holding velt and bench/scenegen (default build-bench)
#     -d DIR   where the scene and pictures go (default /tmp/velt-scale)
#     -s SIZE  picture width and height (default 256)
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
DIR=/tmp/velt-scale
SIZE=256

die() { echo "bench/scale.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
    case $1 in
        -b) [ -n "${2:-}" ] || die "-b needs a directory"; BUILD=$2; shift 2 ;;
        -d) [ -n "${2:-}" ] || die "-d needs a directory"; DIR=$2; shift 2 ;;
        -s) [[ ${2:-} =~ ^[0-9]+$ ]] || die "-s needs a number"; SIZE=$2; shift 2 ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown argument '$1' (try --help)" ;;
    esac
done
VELT="$BUILD/velt"
SCENEGEN="$BUILD/bench/scenegen"
for b in "$VELT" "$SCENEGEN"; do [ -x "$b" ] || die "missing $b (build first)"; done
[ -x /usr/bin/time ] || die "needs /usr/bin/time for the peak memory"
mkdir -p "$DIR" || die "cannot create $DIR"

[ -f "$DIR/terrain.scn" ] || "$SCENEGEN" -o "$DIR" terrain >/dev/null || die "scenegen failed"
rm -f "$DIR/terrain.pov"

# velt prints "HH:MM:SS.t (N seconds)." after each phase; the flat list
# has no build phase.
phase() { tr '\r' '\n' <"$1" | grep -o '([0-9.eE+-]* seconds)\.' | sed -n "${2}p" | sed 's/^(\([^ ]*\) .*/\1/'; }

printf '%-22s %8s %8s %8s %8s %10s  %s\n' mode load build trace wall "peak MB" picture
for mode in "grid" "list:-rgs false" "bvh:-bvh true" "bvh sort:-bvh true -sort true"; do
    name=${mode%%:*}
    opts=""
    [ "$name" != "$mode" ] && opts=${mode#*:}
    log="$DIR/${name// /-}.log"
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -o "$DIR/time" "$VELT" "$DIR/terrain.scn" -o "$DIR/out.ppm" -w "$SIZE" -h "$SIZE" $opts \
        >"$log" 2>&1 || die "velt failed in mode $name, see $log"
    read -r wall peak <"$DIR/time"
    if [ "$name" = list ]; then
        build=-
        trace=$(phase "$log" 2)
    else
        build=$(printf '%.3f' "$(phase "$log" 2)")
        trace=$(phase "$log" 3)
    fi
    printf '%-22s %8.2f %8s %8.2f %8.2f %10.0f  %s\n' "$name" "$(phase "$log" 1)" "$build" "$trace" "$wall" \
        "$((peak / 1024))" "$(md5sum <"$DIR/out.ppm" | cut -c1-12)"
done
