#!/bin/sh
# Builds the project and runs its tests with the oldest CMake that
# CMakeLists.txt claims to support (3.16, the one of Ubuntu 20.04), so the
# claim stays true. That CMake is taken from the distribution's own
# packages, unpacked into a scratch directory (nothing is installed).
#
#   cmake/check-oldest.sh [scratch_dir]     default /tmp/velt-oldest-cmake
#
# Needs curl and dpkg-deb, the compilers and libraries of the normal build,
# and network access to the package archive.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-/tmp/velt-oldest-cmake}
archive=http://archive.ubuntu.com/ubuntu/pool/main
packages="c/cmake/cmake_3.16.3-1ubuntu1.20.04.1_amd64.deb
c/cmake/cmake-data_3.16.3-1ubuntu1.20.04.1_all.deb
libj/libjsoncpp/libjsoncpp1_1.7.4-3.1ubuntu2_amd64.deb"

mkdir -p "$dir/debs" "$dir/root"
for p in $packages; do
    deb=$dir/debs/$(basename "$p")
    [ -s "$deb" ] || curl -sSf -o "$deb" "$archive/$p"
    dpkg-deb -x "$deb" "$dir/root"
done

export LD_LIBRARY_PATH="$dir/root/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cmake=$dir/root/usr/bin/cmake
ctest=$dir/root/usr/bin/ctest
"$cmake" --version | head -n 1

required=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\)).*/\1/p' "$src/CMakeLists.txt")
found=$("$cmake" --version | sed -n 's/^cmake version \([0-9.]*\).*/\1/p')
[ "$required" = "${found%.*}" ] || {
    echo "check-oldest.sh: CMakeLists.txt requires $required, this check runs $found" >&2
    exit 1
}

build=$dir/build
rm -rf "$build"
"$cmake" -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELT_TESTS=ON
"$cmake" --build "$build" -j2
cd "$build"
"$ctest" -N | grep '^Total Tests: [1-9]' >/dev/null
"$ctest" --output-on-failure -j2
"$cmake" --install "$build" --prefix "$dir/prefix" >/dev/null
echo "check-oldest.sh: built, tested and installed with CMake $found"
