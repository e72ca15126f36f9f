#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvra (on the archive given, if any).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/packages.sh"
"$root/scripts/build.sh"
app="${BUILD_DIR:-$root/build}/bin/kelvra"
if [[ ! -x "$app" ]]; then
  echo "Built the libraries and tests; the application itself is not part of this build yet."
  exit 0
fi
exec "$app" "$@"
