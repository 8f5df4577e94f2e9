#!/usr/bin/env bash
# A picture rendered in parts on a real Slurm: starts a private single-node
# Slurm (its own munged, slurmctld and slurmd, with a key, a configuration
# and ports of its own in a temporary directory, so it can run beside
# another Slurm), submits the parts and the join with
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
SCENE=examples/spheres.scn
VELT_OPTIONS=(-aa 4)
WIDTH=160 HEIGHT=120 PARTS=7
# Seconds to wait for the daemons, and for the jobs.
START_TIMEOUT=30 JOB_TIMEOUT=300

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: tests/slurm-test.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)

fail() { echo "slurm-test: FAILED: $*" >&2; exit 1; }
skip() {
    [ "${VELT_REQUIRE_SLURM:-0}" = 1 ] && fail "Slurm is required here but $*"
    echo "skipped: $*"
    exit 77
}

[ "$(id -u)" = 0 ] || skip "not root (slurmd runs jobs as their users only as root)"
for program in munged munge slurmctld slurmd sbatch squeue scontrol sinfo scancel python3; do
    command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin command -v "$program" >/dev/null ||
        skip "no $program (apt-get install slurm-wlm munge)"
done
PATH=$PATH:/usr/sbin
for b in velt veltjoin; do [ -x "$BUILD/$b" ] || fail "no $BUILD/$b"; done

D=$(mktemp -d /tmp/velt-slurm.XXXXXX) || fail "no temporary directory"
# munged wants every directory above its socket searchable by all.
chmod 711 "$D"
PIDS=()
JOBS_SUBMITTED=0
cleanup() {
    [ $JOBS_SUBMITTED = 1 ] && scancel --quiet --user=root 2>/dev/null
    local pid
    # Daemons in the reverse order of starting: slurmd, slurmctld, munged.
    for ((i = ${#PIDS[@]} - 1; i >= 0; --i)); do
        pid=${PIDS[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$D"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

show_logs() {
    local f
    for f in "$D"/slurmctld.log "$D"/slurmd.log "$D"/job/logs/*.log; do
        [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
    done >&2
}

# A private munged: its own key, socket and files.
mkdir -m 711 "$D/munge"
head -c 1024 /dev/urandom >"$D/munge/key" && chmod 600 "$D/munge/key"
munged -F --socket="$D/munge/socket" --key-file="$D/munge/key" --pid-file="$D/munge/pid" \
    --log-file="$D/munge/log" --seed-file="$D/munge/seed" 2>"$D/munge/out" &
PIDS+=($!)

# Two ports nobody listens on.
read -r CTLD_PORT SLURMD_PORT < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])') || fail "no free ports"

mkdir "$D/state" "$D/spool"
cat >"$D/slurm.conf" <<EOF
ClusterName=velttest
SlurmctldHost=localhost
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
AuthType=auth/munge
AuthInfo=socket=$D/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$D/state
SlurmdSpoolDir=$D/spool
SlurmctldPidFile=$D/slurmctld.pid
SlurmdPidFile=$D/slurmd.pid
SlurmctldLogFile=$D/slurmctld.log
SlurmdLogFile=$D/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SchedulerParameters=sched_interval=1,bf_interval=1
NodeName=localhost CPUs=2 RealMemory=2048 State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$D/slurm.conf

for _ in $(seq 50); do [ -S "$D/munge/socket" ] && break; sleep 0.1; done
[ -S "$D/munge/socket" ] || skip "munged did not start: $(tail -n 3 "$D/munge/out")"

slurmctld -D -f "$SLURM_CONF" >"$D/slurmctld.out" 2>&1 &
PIDS+=($!)
slurmd -D -f "$SLURM_CONF" >"$D/slurmd.out" 2>&1 &
PIDS+=($!)
started=0
for _ in $(seq $((START_TIMEOUT * 2))); do
    if sinfo -h -o %t 2>/dev/null | grep -qx idle; then started=1; break; fi
    sleep 0.5
done
if [ $started = 0 ]; then
    show_logs
    skip "the private Slurm did not come up within $START_TIMEOUT s (logs above)"
fi

# The parts and the join, as a user would submit them.
JOBS_SUBMITTED=1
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
    local job=$1 start=$SECONDS state
    while squeue -h -j "$job" 2>/dev/null | grep -q .; do
        if [ $((SECONDS - start)) -ge $JOB_TIMEOUT ]; then
            show_logs
            fail "job $job did not finish within $JOB_TIMEOUT s"
        fi
        sleep 0.5
    done
    state=$(scontrol show job "$job" 2>/dev/null | grep -o 'JobState=[A-Z_]*')
    if [ "$state" != JobState=COMPLETED ]; then
        show_logs
        fail "job $job ended as ${state:-unknown}"
    fi
    echo "job $job completed after $((SECONDS - start)) s"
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
echo "slurm-test: $PARTS parts joined on Slurm equal the whole picture byte for byte"
