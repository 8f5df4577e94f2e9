#!/bin/sh
# Configures and builds the fuzzers with clang (picture readers, scene
# loader, OBJ and PLY readers), then runs each one briefly with its seeds
# and dictionary. Fails when the build fails or a fuzzer finds a crash,
# leak, overrun or timeout.
#
#   fuzz/build-check.sh                       # 20 seconds per fuzzer
#   FUZZ_SECONDS=180 fuzz/build-check.sh      # longer runs
#   FUZZ_TARGETS="scene obj" fuzz/build-check.sh
#   FUZZ_JOBS=1 fuzz/build-check.sh          # one at a time (default: one per processor)
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
# shellcheck source=fuzz/targets.sh
. "$src/fuzz/targets.sh"
targets=${FUZZ_TARGETS:-$fuzz_all_targets}

CXX=${CXX:-clang++} cmake -S "$src" -B "$build" -DVELT_FUZZ=ON -DVELT_TESTS=OFF -DVELT_SANITIZE=ON
executables=""
for t in $targets; do executables="$executables ${t}_fuzz"; done
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $executables

# Inputs the fuzzers find and any crash files stay in the build directory.
run="$build/fuzz-run"
mkdir -p "$run"
# Stack traces for undefined behaviour too, not just the one line.
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export UBSAN_OPTIONS
# Every target runs even after one has failed, so that one check shows
# all of them; the script fails at the end. The fuzzers run one per
# processor at a time (FUZZ_JOBS), each into a log of its own, which is
# shown whole when the fuzzer failed and by its final figures otherwise.
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
fuzz_one() {
    corpus="$run/corpus-$1"
    seeds="$run/seeds-$1"
    mkdir -p "$corpus" "$seeds"
    fuzz_seed "$1" "$seeds"
    # shellcheck disable=SC2046
    if TMPDIR="$run" "$build/fuzz/${1}_fuzz" -max_total_time="$seconds" $(fuzz_options "$1") \
        -artifact_prefix="$run/$1-" -print_final_stats=1 "$corpus" "$seeds" >"$run/$1.log" 2>&1; then
        rm -f "$run/$1.failed"
    else
        touch "$run/$1.failed"
    fi
}
report() {
    if [ -f "$run/$1.failed" ]; then
        echo "== $1: failed" >&2
        cat "$run/$1.log" >&2
        failed="$failed $1"
    else
        echo "== $1: $seconds seconds, $(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$run/$1.log" | tr -s ' \n' ' ')"
    fi
}
failed=""
batch=""
running=0
for t in $targets; do
    fuzz_one "$t" &
    batch="$batch $t"
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        for b in $batch; do report "$b"; done
        batch=""
        running=0
    fi
done
wait
for b in $batch; do report "$b"; done
if [ -n "$failed" ]; then
    echo "fuzzers found faults:$failed (inputs in $run)" >&2
    exit 1
fi
echo "fuzzers built and ran cleanly"
