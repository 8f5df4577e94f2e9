#!/usr/bin/env bash
# A picture rendered in parts on a real Slurm: starts a private single-node
# Slurm (cluster/slurm/private-slurm.sh: its own munged, slurmctld and
# slurmd, with a key, a configuration and ports of its own in a temporary
# directory, so it can run beside another Slurm), submits the parts and the
# join with
# cluster/slurm/velt-submit, waits for the join and compares the joined
# picture with one render of the whole, byte for byte. It stops exactly the
# daemons it started, by their process ids, however it ends.
#
#   tests/slurm-test.sh BUILD_DIR
#
# Needs root and Debian's slurm-wlm and munge. Without them it prints
# "skipped: <why>" and exits with 77, which ctest reports as skipped; with
# VELT_REQUIRE_SLURM=1 (set by .ci/run) that is a failure instead.
set -u

# What is rendered: the scene, its options, the size and the number of parts.
# Glass (refraction, Fresnel) and a soft light: every sampled ray of a part
# must be the whole picture's.
SCENE=examples/glass_sphere.scn
VELT_OPTIONS=(-aa 4)
WIDTH=160 HEIGHT=120 PARTS=7
# Seconds to wait for a job.
JOB_TIMEOUT=300

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: tests/slurm-test.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)

fail() { echo "slurm-test: FAILED: $*" >&2; exit 1; }
skip() {
    [ "${VELT_REQUIRE_SLURM:-0}" = 1 ] && fail "Slurm is required here but $*"
    echo "skipped: $*"
    exit 77
}

for b in velt veltjoin; do [ -x "$BUILD/$b" ] || fail "no $BUILD/$b"; done
# shellcheck source=cluster/slurm/private-slurm.sh
source "$ROOT/cluster/slurm/private-slurm.sh"
private_slurm_possible || skip "$PRIVATE_SLURM_ERROR"

D=$(mktemp -d /tmp/velt-slurm.XXXXXX) || fail "no temporary directory"
chmod 711 "$D"  # munge's socket lies below it
trap 'private_slurm_stop; rm -rf "$D"' EXIT
trap 'exit 1' INT TERM

show_logs() {
    local f
    for f in "$D"/slurm/slurmctld.log "$D"/slurm/slurmd.log "$D"/job/logs/*.log; do
        [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
    done >&2
}

if ! private_slurm_start "$D/slurm"; then
    show_logs
    skip "the private Slurm did not start: $PRIVATE_SLURM_ERROR"
fi

# The parts and the join, as a user would submit them.
submitted=$("$ROOT/cluster/slurm/velt-submit" -n $PARTS -w $WIDTH -h $HEIGHT -l 2 --mem 256 --time 10 \
    --velt "$BUILD/velt" --veltjoin "$BUILD/veltjoin" -o "$D/joined.png" -d "$D/job" "$ROOT/$SCENE" \
    -- "${VELT_OPTIONS[@]}") || fail "velt-submit failed"
echo "$submitted"
parts_job=$(sed -n 's/^parts job \([0-9]*\):.*/\1/p' <<<"$submitted")
join_job=$(sed -n 's/^join job \([0-9]*\):.*/\1/p' <<<"$submitted")
if [ -z "$parts_job" ] || [ -z "$join_job" ]; then fail "no job ids in velt-submit's output"; fi
grep -q -- "--resume $D/job" <<<"$submitted" || fail "velt-submit printed no command to resubmit"

# Waits for a job to leave the queue and checks that it completed.
wait_for() {
    local start=$SECONDS state
    state=$(private_slurm_wait "$1" $JOB_TIMEOUT)
    if [ "$state" != COMPLETED ]; then
        show_logs
        fail "job $1 ended as ${state:-unknown}"
    fi
    echo "job $1 completed after $((SECONDS - start)) s"
}
wait_for "$join_job"

"$BUILD/velt" "$ROOT/$SCENE" -w $WIDTH -h $HEIGHT "${VELT_OPTIONS[@]}" -o "$D/whole.png" 2>"$D/whole.log" ||
    fail "the whole render failed: $(cat "$D/whole.log")"
cmp "$D/whole.png" "$D/joined.png" || fail "the joined picture differs from the whole render"

# A lost part: the printed command renders only that one again, and joins.
rm "$D/job/part-00003.tga" "$D/joined.png"
resumed=$("$ROOT/cluster/slurm/velt-submit" --resume "$D/job") || fail "velt-submit --resume failed"
echo "$resumed"
grep -qx "Submitting again the tasks 3." <<<"$resumed" || fail "--resume did not pick exactly the lost part"
wait_for "$(sed -n 's/^join job \([0-9]*\):.*/\1/p' <<<"$resumed")"
cmp "$D/whole.png" "$D/joined.png" || fail "the picture joined after --resume differs from the whole render"
# Frames: one task per scene file, each the picture velt writes alone.
FRAMES=(examples/spheres.scn examples/textured.scn)
submitted=$("$ROOT/cluster/slurm/velt-submit" --frames -w 64 -h 48 --velt "$BUILD/velt" -o "$D/frames" \
    "${FRAMES[@]/#/$ROOT/}" -- "${VELT_OPTIONS[@]}") || fail "velt-submit --frames failed"
echo "$submitted"
wait_for "$(sed -n 's/^frames job \([0-9]*\):.*/\1/p' <<<"$submitted")"
for scene in "${FRAMES[@]}"; do
    name=$(basename "$scene" .scn)
    "$BUILD/velt" "$ROOT/$scene" -w 64 -h 48 "${VELT_OPTIONS[@]}" -o "$D/$name.png" 2>/dev/null ||
        fail "rendering $scene failed"
    cmp "$D/$name.png" "$D/frames/$name.png" || fail "frame $name differs from velt's own picture"
done
echo "slurm-test: $PARTS parts joined on Slurm equal the whole picture byte for byte; frames too"
