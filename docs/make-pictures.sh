#!/bin/sh
# Renders every picture of docs/scene-language.md and README.md from its
# scene file with the programs of a build directory, so that the pictures
# show what the programs make of the scenes today.
#
#   docs/make-pictures.sh [build_dir]           writes docs/pictures/*.png
#   docs/make-pictures.sh --check [build_dir]   renders into a temporary
#        directory and compares the pixels with the stored pictures (needs
#        python3); fails when one differs, is missing or is not made here
#
# build_dir defaults to ./build and must hold velt and meshconv. A scene
# that prints a parse error or a picture message fails the run.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
check=no
if [ "${1:-}" = "--check" ]; then
    check=yes
    shift
fi
build=$(cd "${1:-$src/build}" && pwd)
velt=$build/velt
meshconv=$build/meshconv
pictures=$src/docs/pictures
tool=$src/tests/png_tool.py
if [ "$check" = yes ] && ! command -v python3 >/dev/null 2>&1; then
    echo "make-pictures.sh: --check needs python3" >&2
    exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
made=""

# render NAME SCENE [velt options]: one picture, 240 x 240 unless the
# options say otherwise.
render() {
    name=$1
    scene=$2
    shift 2
    if [ "$check" = yes ]; then out=$tmp/$name.png; else out=$pictures/$name.png; fi
    if ! "$velt" "$scene" -o "$out" -w 240 -h 240 "$@" >"$tmp/log" 2>&1 ||
        grep -q "parse error\|qmImage" "$tmp/log"; then
        echo "make-pictures.sh: $scene:" >&2
        tr '\r' '\n' <"$tmp/log" | grep -v '^ *[0-9]*%$' >&2
        exit 1
    fi
    made="$made $name.png"
    if [ "$check" = yes ]; then
        if [ ! -f "$pictures/$name.png" ]; then
            echo "make-pictures.sh: docs/pictures/$name.png is missing" >&2
            exit 1
        fi
        # The same file holds the same pixels; only files that differ (say,
        # from another zlib) are decoded and their pixels compared.
        if cmp -s "$out" "$pictures/$name.png"; then
            return
        fi
        python3 "$tool" decode "$out" "$tmp/new.ppm"
        python3 "$tool" decode "$pictures/$name.png" "$tmp/stored.ppm"
        if ! cmp -s "$tmp/new.ppm" "$tmp/stored.ppm"; then
            echo "make-pictures.sh: docs/pictures/$name.png differs from what $scene renders now" >&2
            exit 1
        fi
    fi
}

cd "$src"
render spheres examples/spheres.scn -w 320 -h 320
# One band of that picture, rendered alone.
render spheres-band examples/spheres.scn -w 320 -h 320 -part 2/5
for name in first view lights materials triangle box mesh image marble include; do
    render "$name" "docs/examples/$name.scn"
done
render shadows-off docs/examples/lights.scn -shadows false
render view-aa docs/examples/view.scn -aa 4
render wide docs/examples/wide.scn -w 320 -h 180
render filter docs/examples/filter.scn -w 320 -h 160
# The same view without its field of view, stretched to the picture.
sed '/^ *fov /d' docs/examples/wide.scn >"$tmp/wide-stretched.scn"
render wide-stretched "$tmp/wide-stretched.scn" -w 320 -h 180

# The still life of examples/make_mesh.py: flat, smooth, and smooth with -aa.
render still-life examples/still_life.scn
render still-life-smooth examples/still_life.scn -smooth true
render still-life-aa examples/still_life.scn -smooth true -aa 4

# variant NAME SCENE SED_SCRIPT [velt options]: SCENE changed by the sed
# script, written as deep below the temporary directory as SCENE is below
# the source, beside a link to examples/, so that the pictures it names
# are found.
variant() {
    name=$1
    scene=$2
    script=$3
    shift 3
    mkdir -p "$tmp/$(dirname "$scene")"
    [ -e "$tmp/examples" ] || ln -s "$src/examples" "$tmp/examples"
    # The scene's pictures and models, named beside it.
    for d in textures models; do
        [ -e "$src/$(dirname "$scene")/$d" ] && [ ! -e "$tmp/$(dirname "$scene")/$d" ] &&
            ln -s "$src/$(dirname "$scene")/$d" "$tmp/$(dirname "$scene")/$d"
    done
    sed "$script" "$scene" >"$tmp/$scene"
    render "$name" "$tmp/$scene" "$@"
}

# Mirrors, glass and soft light, each with and without what makes it.
render reflect docs/examples/reflect.scn
variant reflect-off docs/examples/reflect.scn '/^ *reflect /d'
render glass docs/examples/glass.scn
variant glass-opaque docs/examples/glass.scn '/^ *\(transmit\|ior\) /d'
render ior docs/examples/ior.scn -w 320 -h 180
render fresnel docs/examples/fresnel.scn
variant fresnel-off docs/examples/fresnel.scn 's/fresnel true/fresnel false/'
render soft docs/examples/soft.scn
variant soft-off docs/examples/soft.scn '/^ *samples /d'
render depth docs/examples/depth.scn
render depth-2 docs/examples/depth.scn -depth 2
# Smooth shading's shadow line on coarse balls: flat, and smooth.
render terminator-flat docs/examples/terminator.scn
render terminator docs/examples/terminator.scn -smooth true
# The examples that show them off.
render mirror-room examples/mirror_room.scn
render glass-sphere examples/glass_sphere.scn
render chrome examples/chrome.scn
render soft-still-life examples/soft_still_life.scn -smooth true

# The model picture: the setting with the blocks meshconv prints today.
{
    cat docs/examples/models.scn
    "$meshconv" examples/models/torus.obj -material gold -ty 0.35
    "$meshconv" examples/models/icosphere.ply -color 0.3,0.5,0.9 -scale 0.6 -tx 1.6 -ty 0.6 -tz 1
} >"$tmp/models.scn"
render models "$tmp/models.scn"
# Models read by the mesh statement's file key.
render model-file docs/examples/model-file.scn
# Turned and given normals by the file key's placement keys.
render model-placement docs/examples/model-placement.scn -smooth true

# Every stored picture must come from this script.
for stored in "$pictures"/*.png; do
    [ -f "$stored" ] || continue
    case " $made " in
    *" $(basename "$stored") "*) ;;
    *)
        echo "make-pictures.sh: docs/pictures/$(basename "$stored") is not made by this script" >&2
        exit 1
        ;;
    esac
done
if [ "$check" = yes ]; then echo "pictures match"; else echo "pictures written to docs/pictures"; fi
