#!/bin/sh
# Configures and builds the fuzzers with clang (picture readers, scene
# loader, OBJ and PLY readers), then runs each one briefly with its seeds
# and dictionary. Fails when the build fails or a fuzzer finds a crash,
# leak, overrun or timeout.
#
#   fuzz/build-check.sh                       # 20 seconds per fuzzer
#   FUZZ_SECONDS=180 fuzz/build-check.sh      # longer runs
#   FUZZ_TARGETS="scene obj" fuzz/build-check.sh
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
# all of them; the script fails at the end.
failed=""
for t in $targets; do
    corpus="$run/corpus-$t"
    seeds="$run/seeds-$t"
    mkdir -p "$corpus" "$seeds"
    fuzz_seed "$t" "$seeds"
    echo "== $t: $seconds seconds"
    # shellcheck disable=SC2046
    TMPDIR="$run" "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" $(fuzz_options "$t") \
        -artifact_prefix="$run/$t-" -print_final_stats=1 "$corpus" "$seeds" || failed="$failed $t"
done
if [ -n "$failed" ]; then
    echo "fuzzers found faults:$failed (inputs in $run)" >&2
    exit 1
fi
echo "fuzzers built and ran cleanly"
