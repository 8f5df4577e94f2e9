#!/usr/bin/env bash
# A longer fuzzing campaign: runs the chosen targets for a set time each,
# keeps every target's corpus in the build directory so that one campaign
# starts where the last one stopped, and ends with a table of executions,
# speed, coverage, corpus and findings per target.
#
#   nice -n 19 bash fuzz/campaign.sh                  # scene obj ply, 3600 s each, one at a time
#   nice -n 19 bash fuzz/campaign.sh 600 scene ply    # 600 s each for the two named
#   FUZZ_PARALLEL=2 nice -n 19 bash fuzz/campaign.sh  # two targets at a time
#   FUZZ_KEEP_GOING=1 nice -n 19 bash fuzz/campaign.sh 600 obj
#
# Environment: FUZZ_SECONDS (time per target, default 3600; a first
# argument that is a number wins), FUZZ_PARALLEL (1 or 2 targets at once),
# FUZZ_KEEP_GOING=1 (libFuzzer's fork mode: a crash, timeout or
# out-of-memory is saved and fuzzing goes on instead of stopping there),
# FUZZ_FLAGS (more libFuzzer options, e.g. -timeout=10, after the usual
# ones so that they win), BUILD_DIR (default build-fuzz), FUZZ_NO_BUILD=1
# (use the fuzzers as built).
#
# Everything stays under $BUILD_DIR/fuzz-campaign/<target>/: corpus/ (grows
# from run to run), seeds/, findings/ (crash-, leak-, timeout-, oom-,
# slow-unit- files) and one log per run. The exit status is 1 when any
# target left a finding in this campaign.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build-fuzz}
seconds=${FUZZ_SECONDS:-3600}
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(scene obj ply)
parallel=${FUZZ_PARALLEL:-1}
keep_going=${FUZZ_KEEP_GOING:-0}
# shellcheck source=fuzz/targets.sh
. "$src/fuzz/targets.sh"

for t in "${targets[@]}"; do
    [[ " $fuzz_all_targets " == *" $t "* ]] || { echo "campaign.sh: unknown target '$t' (known: $fuzz_all_targets)" >&2; exit 2; }
done

if [[ ${FUZZ_NO_BUILD:-0} != 1 ]]; then
    CXX=${CXX:-clang++} cmake -S "$src" -B "$build" -DVELT_FUZZ=ON -DVELT_TESTS=OFF -DVELT_SANITIZE=ON >/dev/null
    cmake --build "$build" -j2 --target "${targets[@]/%/_fuzz}"
fi

top="$build/fuzz-campaign"
stamp=$(date +%Y%m%d-%H%M%S)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_target() {
    local t=$1 dir="$top/$1"
    mkdir -p "$dir/corpus" "$dir/seeds" "$dir/findings" "$dir/tmp"
    fuzz_seed "$t" "$dir/seeds"
    local log="$dir/log-$stamp.txt" extra=()
    [[ $keep_going == 1 ]] && extra=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    touch "$dir/start-$stamp"
    local start status=0
    start=$(date +%s)
    echo "== $t: $seconds seconds, log $log"
    # shellcheck disable=SC2046,SC2086
    TMPDIR="$dir/tmp" "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" $(fuzz_options "$t") "${extra[@]}" ${FUZZ_FLAGS:-} \
        -artifact_prefix="$dir/findings/" -print_final_stats=1 "$dir/corpus" "$dir/seeds" >"$log" 2>&1 || status=$?
    echo "$(($(date +%s) - start)) $status" >"$dir/result-$stamp"
    echo "== $t: done (status $status)"
    if [[ $keep_going == 1 ]]; then
        # Fork mode counts cov its own way (higher than a plain run on the
        # same corpus), so the corpus is run once more in plain mode for
        # figures that compare with the other runs.
        # shellcheck disable=SC2046
        TMPDIR="$dir/tmp" "$build/fuzz/${t}_fuzz" -runs=0 $(fuzz_options "$t") -timeout=120 "$dir/corpus" \
            >"$dir/replay-$stamp.txt" 2>&1 || true
    fi
}

# Executions and speed from the log: the final stats when there are some,
# else the last status line (fork mode prints no final stats); cov and ft
# from the plain replay of the corpus when there is one ($3), else from the
# log's last status line.
log_figures() {
    local log=$1 elapsed=$2
    local execs rate cov ft
    execs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    [[ -n $execs ]] || execs=$(sed -n 's/^#\([0-9][0-9]*\)[:[:space:]].*cov: .*/\1/p' "$log" | tail -n 1)
    [[ -n $execs ]] || execs=0
    [[ -n $rate ]] || rate=$((elapsed > 0 ? execs / elapsed : 0))
    local figures=$log
    [[ -f $3 ]] && grep -q 'cov: ' "$3" && figures=$3
    cov=$(sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/\1/p' "$figures" | tail -n 1)
    ft=$(sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/\2/p' "$figures" | tail -n 1)
    echo "$execs $rate ${cov:--} ${ft:--}"
}

if [[ $parallel -ge 2 ]]; then
    running=0
    for t in "${targets[@]}"; do
        if [[ $running -ge 2 ]]; then
            wait -n || true
            running=$((running - 1))
        fi
        run_target "$t" &
        running=$((running + 1))
    done
    wait || true
else
    for t in "${targets[@]}"; do run_target "$t"; done
fi

found=0
echo
mode=plain
[[ $keep_going == 1 ]] && mode=fork
printf '%-6s %-5s %8s %12s %8s %6s %7s %14s %9s\n' target mode seconds executions exec/s cov ft corpus findings
for t in "${targets[@]}"; do
    dir="$top/$t"
    read -r elapsed status <"$dir/result-$stamp"
    read -r execs rate cov ft < <(log_figures "$dir/log-$stamp.txt" "$elapsed" "$dir/replay-$stamp.txt")
    files=$(find "$dir/corpus" -type f | wc -l)
    kb=$(du -sk "$dir/corpus" | cut -f1)
    mapfile -t new < <(find "$dir/findings" -type f -newer "$dir/start-$stamp" | sort)
    [[ ${#new[@]} -gt 0 ]] && found=1
    printf '%-6s %-5s %8s %12s %8s %6s %7s %14s %9s\n' "$t" "$mode" "$elapsed" "$execs" "$rate" "$cov" "$ft" \
        "$files/${kb}KB" "${#new[@]}"
done
for t in "${targets[@]}"; do
    dir="$top/$t"
    mapfile -t new < <(find "$dir/findings" -type f -newer "$dir/start-$stamp" | sort)
    [[ ${#new[@]} -gt 0 ]] || continue
    echo
    echo "$t findings (in $dir/findings; the first sanitizer or abort line of each, shown once):"
    # Each finding is run again to tell the distinct faults apart.
    for f in "${new[@]:0:50}"; do
        SECONDS=0
        # shellcheck disable=SC2046
        line=$(TMPDIR="$dir/tmp" "$build/fuzz/${t}_fuzz" $(fuzz_options "$t") "$f" 2>&1 |
            grep -m 1 -E 'runtime error|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|^SUMMARY|^check failed: ' || true)
        # A slow unit only shows its time; the count groups those by time.
        [[ -n $line ]] || line="no report when run again ($SECONDS s)"
        echo "${f##*/}" | sed 's/-[0-9a-f]*$//' | tr '\n' ' '
        echo "$line"
    done | sed -e 's/0x[0-9a-f]*/0x…/g' -e 's/[0-9]\{4,\}/N/g' | sort | uniq -c
    [[ ${#new[@]} -le 50 ]] || echo "(first 50 of ${#new[@]} files run again)"
done
exit "$found"
