#!/usr/bin/env bash
# Builds the libraries the reader benchmarks use and the benchmark program itself;
# prints the program's path. Sourced by the reader_* scripts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" KelvraEngine PlatformArchiveReading PlatformCore >/dev/null
program=$build/bench/reader_bench
mkdir -p "$build/bench"
if [[ ! -x $program || $root/bench/reader_bench.cpp -nt $program || $build/lib/libKelvraEngine.a -nt $program ]]; then
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -fPIC -I"$root" -I"$build/generated" $(pkg-config --cflags Qt6Core libarchive) \
    "$root/bench/reader_bench.cpp" -o "$program" \
    "$build/lib/libKelvraEngine.a" -L"$build/lib" -Wl,-rpath,"$build/lib" \
    -lPlatformArchiveReading -lPlatformCore $(pkg-config --libs Qt6Core libarchive)
fi
echo "$program"
