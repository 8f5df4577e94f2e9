# shellcheck shell=sh
# The fuzz targets, their seeds and their options; sourced by
# build-check.sh and campaign.sh (POSIX sh). Expects $src, the project
# directory.

# shellcheck disable=SC2034  # used by the scripts that source this
fuzz_all_targets="tga pcx ppm png scene obj ply"

fuzz_pictures=${CORPUS_PICTURES:-$src/../shared/corpus/pictures}
fuzz_models=${CORPUS_MODELS:-$src/../shared/corpus/models}

# Copies the seed inputs of target $1 into directory $2. Shared corpus
# files are copied only into the build directory, never into the project.
fuzz_seed() {
    case $1 in
    tga | pcx | ppm | png)
        # The project's own pictures too: without a valid file to start
        # from, a fuzzer rarely gets past the PNG header's checksum.
        for f in "$fuzz_pictures"/*."$1" "$src"/examples/textures/*."$1"; do
            [ -f "$f" ] && cp "$f" "$2/"
        done
        ;;
    scene)
        # Scenes over 100 KB (the big torus mesh) would set the input
        # length for every mutation; the small ones reach the same code.
        # Both folders have a marble.scn, hence the prefixes.
        for f in "$src"/examples/*.scn; do
            [ -f "$f" ] && [ "$(wc -c <"$f")" -le 102400 ] && cp "$f" "$2/examples-${f##*/}"
        done
        for f in "$src"/docs/examples/*.scn; do
            [ -f "$f" ] && [ "$(wc -c <"$f")" -le 102400 ] && cp "$f" "$2/docs-${f##*/}"
        done
        # The fuzzer writes part.scn beside each input for include to read.
        printf 'include "part.scn"\nlight { position < 0 0 5 > }\n' >"$2/include-part.scn"
        ;;
    obj | ply)
        for f in "$src"/examples/models/*."$1" "$fuzz_models"/*."$1"; do
            [ -f "$f" ] && cp "$f" "$2/"
        done
        ;;
    esac
    return 0
}

# Options besides time, paths and stats for target $1. The readers and
# the loader print on standard error; close_fd_mask keeps that quiet (the
# fuzzer and sanitizer reports still appear). The memory limit leaves room
# for the largest picture a reader accepts and for the sanitizer's own
# memory. Model seeds run to 330 KB; longer inputs are read cut short.
# The words are split by the caller, so $src must hold no blanks.
fuzz_options() {
    opts="-rss_limit_mb=4096 -timeout=30 -close_fd_mask=2"
    case $1 in
    scene) opts="$opts -dict=$src/fuzz/scene.dict -max_len=16384" ;;
    obj | ply) opts="$opts -dict=$src/fuzz/$1.dict -max_len=32768" ;;
    esac
    echo "$opts"
}
