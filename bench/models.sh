#!/usr/bin/env bash
# Model loading: writes a finely tessellated surface (a wavy grid of about
# 4.4 million triangles) as OBJ, ASCII PLY, binary PLY in both byte orders
# and PLY triangle strips, and the same surface with normals as an OBJ
# above 256 MiB; then reads each file with the model/ readers (a small
# harness built against the build's qmmodel, as velt's mesh statement
# calls them) and converts it with meshconv. Prints, per file, its size,
# the median seconds of the reads, the peak resident memory of a read and
# the size of the mesh's own arrays, and meshconv's seconds and peak
# (meshconv also writes the block, to /dev/null here).
#
#   bench/models.sh [-b BUILD_DIR] [-d SCRATCH_DIR] [-n N] [-r RUNS]
#     -b DIR   build directory holding libqmmodel.a and meshconv (default build)
#     -d DIR   where the models go; they are kept for the next run (default /tmp/velt-models)
#     -n N     grid of N x N vertices, 2 (N-1)^2 triangles (default 1484: 4,398,578)
#     -r RUNS  reads per file, the median is printed (default 3)
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"
DIR=/tmp/velt-models
N=1484
RUNS=3

die() { echo "bench/models.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
    case $1 in
        -b) [ -n "${2:-}" ] || die "-b needs a directory"; BUILD=$2; shift 2 ;;
        -d) [ -n "${2:-}" ] || die "-d needs a directory"; DIR=$2; shift 2 ;;
        -n) [[ ${2:-} =~ ^[0-9]+$ ]] && [ "$2" -ge 2 ] || die "-n needs a number of 2 or more"; N=$2; shift 2 ;;
        -r) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "-r needs a positive number"; RUNS=$2; shift 2 ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown argument '$1' (try --help)" ;;
    esac
done
MESHCONV="$BUILD/meshconv"
LIBMODEL="$BUILD/libqmmodel.a"
for f in "$MESHCONV" "$LIBMODEL"; do [ -e "$f" ] || die "missing $f (build meshconv first)"; done
[ -x /usr/bin/time ] || die "needs /usr/bin/time for the peak memory"
command -v perl >/dev/null || die "needs perl to write the models"
mkdir -p "$DIR" || die "cannot create $DIR"

# The harness: one ReadModelFile, its wall seconds, the process's processor
# seconds (user and system: on a busy machine the wall time also holds the
# waits for a core), the counts, the bytes of the arrays it filled and the
# process's peak resident set.
cat >"$DIR/modelload.cpp" <<'EOF'
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "model/model.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qmModel model;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    bool ok = ReadModelFile(argv[1], model, error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    double arrays = double(model.vertices.size() * sizeof(qmModelPoint) + model.normals.size() * sizeof(qmModelPoint) +
                           model.uvs.size() * sizeof(qmModelUV) + model.triangles.size() * sizeof(qmModelTriangle));
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.3f %.3f %zu %zu %.1f %.1f\n", seconds, cpu, model.vertices.size(), model.triangles.size(),
                arrays / 1048576.0, usage.ru_maxrss / 1024.0);
    return 0;
}
EOF
c++ -std=c++17 -O2 -ffp-contract=off -I"$ROOT" "$DIR/modelload.cpp" "$LIBMODEL" -o "$DIR/modelload" ||
    die "cannot build the harness"

# The surface y = 0.05 sin(7x) cos(5z) over [-1, 1]^2, N x N vertices.
write_models() {
    perl - "$N" "$DIR" <<'EOF' || die "cannot write the models"
use strict;
my ($n, $dir) = @ARGV;
my $cells = ($n - 1) * ($n - 1);
my $tris = 2 * $cells;
my $verts = $n * $n;
my (@x, @y, @z, @nx, @ny, @nz);
for my $j (0 .. $n - 1) {
    for my $i (0 .. $n - 1) {
        my $x = -1 + 2 * $i / ($n - 1);
        my $z = -1 + 2 * $j / ($n - 1);
        push @x, sprintf("%.6g", $x);
        push @z, sprintf("%.6g", $z);
        push @y, sprintf("%.6g", 0.05 * sin(7 * $x) * cos(5 * $z));
        my ($a, $b) = (-0.35 * cos(7 * $x) * cos(5 * $z), 0.25 * sin(7 * $x) * sin(5 * $z));
        my $l = sqrt($a * $a + 1 + $b * $b);
        push @nx, sprintf("%.6g", $a / $l);
        push @ny, sprintf("%.6g", 1 / $l);
        push @nz, sprintf("%.6g", $b / $l);
    }
}
# Two triangles per cell, both facing +y.
sub cell { my ($i, $j) = @_; my $a = $j * $n + $i; return ($a, $a + $n, $a + 1, $a + 1, $a + $n, $a + $n + 1); }

open(my $obj, '>', "$dir/surface.obj") or die;
open(my $objn, '>', "$dir/surface-normals.obj") or die;
open(my $ply, '>', "$dir/surface-ascii.ply") or die;
open(my $le, '>:raw', "$dir/surface-le.ply") or die;
open(my $be, '>:raw', "$dir/surface-be.ply") or die;
open(my $strips, '>:raw', "$dir/surface-strips.ply") or die;
print $obj "# wavy surface of $tris triangles, written by bench/models.sh\n";
print $objn "# the same surface with normals\n";
my $header = "ply\nformat %s 1.0\nelement vertex $verts\nproperty float x\nproperty float y\nproperty float z\n";
printf $ply $header . "element face $tris\nproperty list uchar int vertex_indices\nend_header\n", "ascii";
printf $le $header . "element face $tris\nproperty list uchar int vertex_indices\nend_header\n", "binary_little_endian";
printf $be $header . "element face $tris\nproperty list uchar int vertex_indices\nend_header\n", "binary_big_endian";
printf $strips $header . "element tristrips " . ($n - 1) . "\nproperty list int int vertex_indices\nend_header\n",
    "binary_little_endian";
for my $k (0 .. $verts - 1) {
    print $obj "v $x[$k] $y[$k] $z[$k]\n";
    print $objn "v $x[$k] $y[$k] $z[$k]\nvn $nx[$k] $ny[$k] $nz[$k]\n";
    print $ply "$x[$k] $y[$k] $z[$k]\n";
    print $le pack("f<3", $x[$k], $y[$k], $z[$k]);
    print $be pack("f>3", $x[$k], $y[$k], $z[$k]);
    print $strips pack("f<3", $x[$k], $y[$k], $z[$k]);
}
for my $j (0 .. $n - 2) {
    my @strip;
    for my $i (0 .. $n - 2) {
        my @t = cell($i, $j);
        for my $s (0, 3) {
            my ($a, $b, $c) = @t[$s .. $s + 2];
            printf $obj "f %d %d %d\n", $a + 1, $b + 1, $c + 1;
            printf $objn "f %d//%d %d//%d %d//%d\n", $a + 1, $a + 1, $b + 1, $b + 1, $c + 1, $c + 1;
            print $ply "3 $a $b $c\n";
            print $le pack("C l<3", 3, $a, $b, $c);
            print $be pack("C l>3", 3, $a, $b, $c);
        }
    }
    # One strip per row of cells: the row's two lines of vertices in turn.
    push @strip, ($j * $n + $_, ($j + 1) * $n + $_) for 0 .. $n - 1;
    print $strips pack("l<*", scalar(@strip), @strip);
}
close($_) for ($obj, $objn, $ply, $le, $be, $strips);
EOF
    echo "$N" >"$DIR/grid"
}
if [ "$(cat "$DIR/grid" 2>/dev/null)" != "$N" ]; then
    echo "writing the models ($N x $N vertices) to $DIR ..."
    write_models
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-22s %5s %9s %9s %7s %6s %8s %9s %10s %8s\n' file MB vertices triangles "read s" "cpu s" "peak MB" "arrays MB" \
    "meshconv s" "peak MB"
for f in surface.obj surface-ascii.ply surface-le.ply surface-be.ply surface-strips.ply surface-normals.obj; do
    path="$DIR/$f"
    size=$(awk -v b="$(stat -c %s "$path")" 'BEGIN { printf "%.0f", b / 1048576 }')
    times=""
    cpus=""
    peak=0
    for _ in $(seq "$RUNS"); do
        out=$("$DIR/modelload" "$path") || die "reading $f failed"
        read -r seconds cpu vertices triangles arrays rss <<<"$out"
        times="$times $seconds"
        cpus="$cpus $cpu"
        peak=$(awk -v a="$peak" -v b="$rss" 'BEGIN { print (b > a ? b : a) }')
    done
    seconds=$(echo "$times" | tr ' ' '\n' | grep . | median)
    cpu=$(echo "$cpus" | tr ' ' '\n' | grep . | median)
    /usr/bin/time -o "$DIR/time.txt" -f '%e %M' "$MESHCONV" "$path" >/dev/null 2>&1 || die "meshconv $f failed"
    read -r convSeconds convKB <"$DIR/time.txt"
    printf '%-22s %5s %9s %9s %7s %6s %8.0f %9.0f %10s %8.0f\n' "$f" "$size" "$vertices" "$triangles" "$seconds" \
        "$cpu" "$peak" "$arrays" "$convSeconds" "$(awk -v k="$convKB" 'BEGIN { print k / 1024 }')"
done
