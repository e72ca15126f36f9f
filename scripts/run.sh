#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvra (on the archive given, if any).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/packages.sh"
"$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/bin/kelvra" "$@"
