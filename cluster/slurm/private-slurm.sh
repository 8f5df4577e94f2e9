# shellcheck shell=bash disable=SC2034
# (PRIVATE_SLURM_ERROR is for the caller.)
# A private single-node Slurm on this machine, to try velt-submit or test
# it: its own munged, slurmctld and slurmd, with a key, a configuration,
# state and ports of its own in one directory, so it runs beside (and never
# touches) any other Slurm or munge of the machine. Needs root and Debian's
# slurm-wlm and munge. Source this file, then:
#
#   private_slurm_start DIR   starts the daemons (DIR must be new or empty,
#                             every directory above it searchable by all)
#                             and exports SLURM_CONF; false, with the reason
#                             in PRIVATE_SLURM_ERROR, when Slurm cannot start
#   private_slurm_wait JOB SECONDS
#                             waits for JOB to leave the queue and prints its
#                             final state (COMPLETED, FAILED, ..., or TIMEOUT)
#   private_slurm_stop        cancels what is left of its jobs and stops
#                             exactly the daemons it started, by process id
#
# Callers stop it on every way out: trap private_slurm_stop EXIT.

PRIVATE_SLURM_PIDS=()
PRIVATE_SLURM_ERROR=""
PRIVATE_SLURM_DIR=""

# Whether this machine can run it at all; the reason in PRIVATE_SLURM_ERROR.
private_slurm_possible() {
    local program
    if [ "$(id -u)" != 0 ]; then
        PRIVATE_SLURM_ERROR="not root (slurmd runs jobs as their users only as root)"
        return 1
    fi
    for program in munged slurmctld slurmd sbatch squeue scontrol sinfo scancel python3; do
        if ! PATH=$PATH:/usr/sbin command -v "$program" >/dev/null; then
            PRIVATE_SLURM_ERROR="no $program (apt-get install slurm-wlm munge)"
            return 1
        fi
    done
}

private_slurm_start() {
    local dir=$1 ports cpus memory
    private_slurm_possible || return 1
    PATH=$PATH:/usr/sbin
    if ! mkdir -p "$dir"; then
        PRIVATE_SLURM_ERROR="cannot create $dir"
        return 1
    fi
    PRIVATE_SLURM_DIR=$(cd "$dir" && pwd)
    dir=$PRIVATE_SLURM_DIR
    # munged wants every directory above its socket searchable by all.
    if ! chmod 711 "$dir" || ! mkdir -m 711 "$dir/munge" "$dir/state" "$dir/spool"; then
        PRIVATE_SLURM_ERROR="$dir is not new"
        return 1
    fi
    head -c 1024 /dev/urandom >"$dir/munge/key" && chmod 600 "$dir/munge/key"
    munged -F --socket="$dir/munge/socket" --key-file="$dir/munge/key" --pid-file="$dir/munge/pid" \
        --log-file="$dir/munge/log" --seed-file="$dir/munge/seed" >"$dir/munge/out" 2>&1 &
    PRIVATE_SLURM_PIDS+=($!)

    # Two ports nobody listens on, so another Slurm can run beside it.
    ports=$(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])') || { PRIVATE_SLURM_ERROR="no free ports"; return 1; }
    cpus=$(nproc)
    memory=$(awk '/^MemTotal:/ { print int($2 / 1024 * 0.9) }' /proc/meminfo)
    cat >"$dir/slurm.conf" <<EOF
ClusterName=veltprivate
SlurmctldHost=localhost
SlurmctldPort=${ports% *}
SlurmdPort=${ports#* }
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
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
NodeName=localhost CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF=$dir/slurm.conf

    local _
    for _ in $(seq 50); do [ -S "$dir/munge/socket" ] && break; sleep 0.1; done
    if [ ! -S "$dir/munge/socket" ]; then
        PRIVATE_SLURM_ERROR="munged did not start: $(tail -n 3 "$dir/munge/out")"
        return 1
    fi
    slurmctld -D -f "$SLURM_CONF" >"$dir/slurmctld.out" 2>&1 &
    PRIVATE_SLURM_PIDS+=($!)
    slurmd -D -f "$SLURM_CONF" >"$dir/slurmd.out" 2>&1 &
    PRIVATE_SLURM_PIDS+=($!)
    for _ in $(seq 60); do
        sinfo -h -o %t 2>/dev/null | grep -qx idle && return 0
        sleep 0.5
    done
    PRIVATE_SLURM_ERROR="the node did not come up within 30 s: $(tail -n 3 "$dir/slurmctld.log" "$dir/slurmd.log" 2>&1)"
    return 1
}

private_slurm_wait() {
    local job=$1 seconds=$2 start=$SECONDS
    while squeue -h -j "$job" 2>/dev/null | grep -q .; do
        if [ $((SECONDS - start)) -ge "$seconds" ]; then
            echo TIMEOUT
            return
        fi
        sleep 0.5
    done
    scontrol show job "$job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1
}

private_slurm_stop() {
    local i pid _
    if [ -n "$PRIVATE_SLURM_DIR" ] && [ -n "${SLURM_CONF:-}" ]; then scancel --quiet --user=root 2>/dev/null; fi
    # The daemons in the reverse order of starting: slurmd, slurmctld, munged.
    for ((i = ${#PRIVATE_SLURM_PIDS[@]} - 1; i >= 0; --i)); do
        pid=${PRIVATE_SLURM_PIDS[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    PRIVATE_SLURM_PIDS=()
}
