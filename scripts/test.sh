#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/packages.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
jobs=$(nproc)
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure --timeout 300 -j"$jobs" "$@"
