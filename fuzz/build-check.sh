#!/bin/sh
# Configures and builds the picture fuzzers with clang, then runs each one
# briefly, seeded with the corpus pictures when they are present. Fails when
# the build fails or a fuzzer finds a crash, leak or overrun.
#
#   fuzz/build-check.sh                     # 20 seconds per fuzzer
#   FUZZ_SECONDS=180 fuzz/build-check.sh    # longer runs
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
pictures=${CORPUS_PICTURES:-$src/../shared/corpus/pictures}

CXX=${CXX:-clang++} cmake -S "$src" -B "$build" -DVELT_FUZZ=ON -DVELT_TESTS=OFF -DVELT_SANITIZE=ON
cmake --build "$build" -j2 --target tga_fuzz pcx_fuzz ppm_fuzz png_fuzz

# Inputs the fuzzers find and any crash files stay in the build directory.
run="$build/fuzz-run"
mkdir -p "$run"
for format in tga pcx ppm png; do
    corpus="$run/corpus-$format"
    seeds="$run/seeds-$format"
    mkdir -p "$corpus" "$seeds"
    if [ -d "$pictures" ]; then
        for f in "$pictures"/*."$format"; do
            [ -f "$f" ] && cp "$f" "$seeds/"
        done
    fi
    # The project's own pictures too: without a valid file to start from,
    # a fuzzer rarely gets past the PNG header's checksum.
    for f in "$src"/examples/textures/*."$format"; do
        [ -f "$f" ] && cp "$f" "$seeds/"
    done
    echo "== $format: $seconds seconds"
    # The readers print on standard error; close_fd_mask keeps that quiet
    # (the fuzzer and sanitizer reports still appear). The memory limit
    # leaves room for the largest picture a reader accepts and for the
    # sanitizer's own memory.
    TMPDIR="$run" "$build/fuzz/${format}_fuzz" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
        -artifact_prefix="$run/$format-" -print_final_stats=1 -close_fd_mask=2 "$corpus" "$seeds"
done
echo "fuzzers built and ran cleanly"
