#!/usr/bin/env bash
# How long the file manager waits for Kelvra's context menu: the extension host's `menu`
# for one archive, next to `file -b --mime-type` on the same file (a program the file
# manager could as well have run for it), as a ratio (ours / theirs). Target: at most 3.
#   bench/finder_menu.sh [--runs N]     N runs of each, total wall time (default 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=200
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
command -v file >/dev/null || { echo "needs file (scripts/packages.sh installs it)" >&2; exit 1; }

BUILD_TYPE=${BUILD_TYPE:-Release} "$root/scripts/build.sh" OrdaneFinderSyncHost >/dev/null
host="${BUILD_DIR:-$root/build}/lib/kelvra/PlugIns/OrdaneFinderSync.appex/OrdaneFinderSync"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A small real zip, so `file` reads real magic.
printf 'hello\n' >"$work/hello.txt"
(cd "$work" && bsdtar -a -cf "Backup 2024.zip" hello.txt)
archive="$work/Backup 2024.zip"
[[ -n "$("$host" menu -- "$archive")" ]] || { echo "the host printed no menu" >&2; exit 1; }

# Total wall time of $runs runs of a command, in seconds.
total() {
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

ours=$(total "$host" menu --kind 0 -- "$archive")
theirs=$(total file -b --mime-type "$archive")
printf '%-40s %9s %9s %9s\n' "measure ($runs runs, total)" "ours s" "ref s" "ratio"
printf '%-40s %9s %9s %9s  (target <= 3.00)\n' "host menu vs file -b --mime-type" "$ours" "$theirs" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
