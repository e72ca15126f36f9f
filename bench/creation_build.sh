#!/usr/bin/env bash
# Builds the engine and the creation benchmark program; prints the program's path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" KelvraEngine PlatformArchiveReading PlatformCore >/dev/null
program=$build/bench/creation_bench
mkdir -p "$build/bench"
if [[ ! -x $program || $root/bench/creation_bench.cpp -nt $program || $build/lib/libKelvraEngine.a -nt $program ]]; then
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -fPIC -I"$root" -I"$build/generated" $(pkg-config --cflags Qt6Core) \
    "$root/bench/creation_bench.cpp" -o "$program" \
    "$build/lib/libKelvraEngine.a" -L"$build/lib" -Wl,-rpath,"$build/lib" \
    -lPlatformArchiveReading -lPlatformCore $(pkg-config --libs Qt6Core Qt6Concurrent libarchive libplist-2.0)
fi
echo "$program"
