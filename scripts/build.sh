#!/usr/bin/env bash
# Configures once, then builds incrementally. BUILD_DIR, BUILD_TYPE and JOBS may be set.
# SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer in its own
# folder (build-asan unless BUILD_DIR says otherwise), so it never mixes with the plain build;
# SANITIZE=thread builds with ThreadSanitizer in build-tsan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=()
case "${SANITIZE:-0}" in
  1)
    build=${BUILD_DIR:-$root/build-asan}
    sanitize=(-DKELVRA_SANITIZE=address,undefined)
    BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ;;
  thread)
    build=${BUILD_DIR:-$root/build-tsan}
    sanitize=(-DKELVRA_SANITIZE=thread)
    BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ;;
  0 | "")
    build=${BUILD_DIR:-$root/build} ;;
  *)
    echo "SANITIZE must be 1 (address and undefined behaviour) or thread" >&2
    exit 2 ;;
esac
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
