#!/usr/bin/env bash
# One large picture rendered by one velt process, and in parts on a private
# single-node Slurm (cluster/slurm/private-slurm.sh, cluster/slurm/velt-submit)
# joined by veltjoin; prints the wall times, the join's own time and checks
# that both pictures are the same bytes. The figures of docs/cluster.md.
#
#   bench/slurm-parts.sh [-b BUILD_DIR] [-d DIR] [-s SIZE] [-n PARTS] [-c CPUS] [SCENE [VELT OPTIONS...]]
#     -b DIR   build directory holding velt, veltjoin and bench/scenegen (default build)
#     -d DIR   scratch directory (default /tmp/velt-slurm-parts); the pictures are 3 bytes a pixel
#     -s SIZE  picture width and height (default 8000)
#     -n PARTS number of parts (default 64)
#     -c CPUS  processors per task (default 1)
#   SCENE: a benchmark scene name (flake, terrain, city, marble, mix) or a
#   scene file (default flake); VELT OPTIONS default to -aa 4.
#
# Needs root, slurm-wlm and munge. The machine's other work shows in the
# wall times: run it on a quiet machine and more than once.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build DIR=/tmp/velt-slurm-parts SIZE=8000 PARTS=64 CPUS=1
die() { echo "bench/slurm-parts.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
    case $1 in
        -b) BUILD=${2:?}; shift 2 ;;
        -d) DIR=${2:?}; shift 2 ;;
        -s) SIZE=${2:?}; shift 2 ;;
        -n) PARTS=${2:?}; shift 2 ;;
        -c) CPUS=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) break ;;
    esac
done
SCENE=${1:-flake}
[ $# -gt 0 ] && shift
OPTIONS=("$@")
[ ${#OPTIONS[@]} -gt 0 ] || OPTIONS=(-aa 4)
BUILD=$(cd "$BUILD" && pwd) || die "no build directory"
for b in velt veltjoin bench/scenegen; do [ -x "$BUILD/$b" ] || die "missing $BUILD/$b (build first)"; done
[ -x /usr/bin/time ] || die "needs /usr/bin/time"

if ! rm -rf "$DIR" || ! mkdir -p "$DIR" || ! chmod 711 "$DIR"; then die "cannot create $DIR"; fi
case $SCENE in
    flake|terrain|city|marble|mix)
        "$BUILD/bench/scenegen" -o "$DIR" "$SCENE" >/dev/null || die "scenegen failed"
        SCENE=$DIR/$SCENE.scn ;;
esac
[ -f "$SCENE" ] || die "no scene $SCENE"

# shellcheck source=cluster/slurm/private-slurm.sh
source "$ROOT/cluster/slurm/private-slurm.sh"
trap private_slurm_stop EXIT
private_slurm_start "$DIR/slurm" || die "$PRIVATE_SLURM_ERROR"

echo "$(basename "$SCENE") ${OPTIONS[*]}, $SIZE x $SIZE, on $(nproc) processors (load average $(cut -d' ' -f1-3 /proc/loadavg))"

/usr/bin/time -f "%e %M" -o "$DIR/whole.time" "$BUILD/velt" "$SCENE" -w "$SIZE" -h "$SIZE" "${OPTIONS[@]}" \
    -o "$DIR/whole.tga" 2>"$DIR/whole.log" || die "the whole render failed"
read -r whole_wall whole_kb <"$DIR/whole.time"

start=$(date +%s.%N)
submitted=$("$ROOT/cluster/slurm/velt-submit" -n "$PARTS" -w "$SIZE" -h "$SIZE" -c "$CPUS" --velt "$BUILD/velt" \
    --veltjoin "$BUILD/veltjoin" -o "$DIR/joined.tga" -d "$DIR/job" "$SCENE" -- "${OPTIONS[@]}") ||
    die "velt-submit failed"
join=$(sed -n 's/^join job \([0-9]*\):.*/\1/p' <<<"$submitted")
state=$(private_slurm_wait "$join" 86400)
end=$(date +%s.%N)
[ "$state" = COMPLETED ] || die "the join ended as $state (logs in $DIR/job/logs)"

# velt's own phase times from the parts' logs: every phase before the
# trace (reading, building), and the trace.
phases() { tr '\r' '\n' <"$1" | sed -n 's/^[0-9:.]* (\([0-9.e+-]*\) seconds)\.$/\1/p'; }
setup=0 traces=0
for f in "$DIR"/job/logs/part-*.log; do
    setup=$(phases "$f" | head -n -1 | awk -v s="$setup" '{ s += $1 } END { printf "%.2f", s }')
    traces=$(phases "$f" | tail -n 1 | awk -v s="$traces" '{ s += $1 } END { printf "%.2f", s }')
done
# The join once more by hand, timed whole (reading, checking, writing).
/usr/bin/time -f "%e %M" -o "$DIR/join.time" "$BUILD/veltjoin" -o "$DIR/again.tga" "$DIR"/job/part-*.tga \
    2>"$DIR/join.log" || die "veltjoin failed"
read -r join_wall join_kb <"$DIR/join.time"

same=no
cmp -s "$DIR/whole.tga" "$DIR/joined.tga" && same=yes
printf '%-34s %10s\n' "one process, wall s" "$whole_wall"
printf '%-34s %10s\n' "one process, peak MB" "$((whole_kb / 1024))"
printf '%-34s %10.2f\n' "$PARTS parts on Slurm + join, wall s" "$(echo "$end - $start" | bc)"
printf '%-34s %10s\n' "  parts: reading + building, s (sum)" "$setup"
printf '%-34s %10s\n' "  parts: tracing, s (sum)" "$traces"
printf '%-34s %10s\n' "veltjoin alone, wall s" "$join_wall"
printf '%-34s %10s\n' "veltjoin alone, peak MB" "$((join_kb / 1024))"
printf '%-34s %10s\n' "joined = whole, byte for byte" "$same"
[ $same = yes ]
