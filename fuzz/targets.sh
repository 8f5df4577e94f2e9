# shellcheck shell=sh
# The fuzz targets, their seeds and their options; sourced by
# build-check.sh and campaign.sh (POSIX sh). Expects $src, the project
# directory.

# shellcheck disable=SC2034  # used by the scripts that source this
fuzz_all_targets="tga pcx ppm png jpeg scene obj ply"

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
        # A part of a picture, which records its place (a 3 x 2 part at
        # column 1, row 2 of 8 x 6).
        case $1 in
        tga)
            { printf '\024\000\002\000\000\000\000\000\001\000\002\000\003\000\002\000\030\000'
              printf 'velt part 1,2 of 8x6'; head -c 18 /dev/zero; } >"$2/part.tga" ;;
        ppm)
            { printf 'P6\n# Created by qmImage tools.\n# velt part 1,2 of 8x6\n3 2\n255\n'
              head -c 18 /dev/zero; } >"$2/part.ppm" ;;
        png) cp "$src/docs/pictures/spheres-band.png" "$2/part.png" ;;
        esac
        ;;
    jpeg)
        for f in "$fuzz_pictures"/*.jpg "$fuzz_pictures"/*.jpeg; do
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
    # Most JPEG seeds are under 8 KB; the two larger ones are read cut
    # short rather than setting the length of every mutation.
    jpeg) opts="$opts -dict=$src/fuzz/jpeg.dict -max_len=16384" ;;
    obj | ply) opts="$opts -dict=$src/fuzz/$1.dict -max_len=32768" ;;
    esac
    echo "$opts"
}
