#!/usr/bin/env bash
# Configures once, then builds incrementally. BUILD_DIR, BUILD_TYPE and JOBS may be set.
# SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer in its own
# folder (build-asan unless BUILD_DIR says otherwise), so it never mixes with the plain build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=()
if [[ "${SANITIZE:-0}" == 1 ]]; then
  build=${BUILD_DIR:-$root/build-asan}
  sanitize=(-DKELVRA_SANITIZE=address,undefined)
  BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
else
  build=${BUILD_DIR:-$root/build}
fi
if [[ ! -f "$build/build.ninja" ]]; then
  launcher=()
  # A compiler cache, where one is installed, makes fresh build folders cheap.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "${launcher[@]}" \
    "${sanitize[@]}" >/dev/null
fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
cmake --build "$build" -- -j"${JOBS:-$(nproc)}" "$@"
