#!/usr/bin/env bash
# How long the file manager waits for Kelvra's context menu: the extension host's `menu`
# for one archive, next to `file -b --mime-type` on the same file (a program the file
# manager could as well have run for it), as a ratio (ours / theirs). Target: at most 3.
#   bench/finder_menu.sh [--runs N]     N runs of each, total wall time (default 200)
# The runs go in ten rounds that alternate which command goes first; every run's exit code
# is checked, and so is its output (the same as its first run's).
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

# Seconds of `count` runs of a command, each checked: a run that fails or prints other
# than the command's first, untimed run ends the bench.
declare -A first
first[host]=$("$host" menu --kind 0 -- "$archive")
first[file]=$(file -b --mime-type "$archive")
timed_runs() { # NAME COUNT COMMAND...
  local name=$1 count=$2 start end output
  shift 2
  start=$(date +%s.%N)
  for ((i = 0; i < count; i++)); do
    if ! output=$("$@"); then echo "FAILED: $*" >&2; exit 1; fi
    [[ $output == "${first[$name]}" ]] || { echo "WRONG OUTPUT from $*: $output" >&2; exit 1; }
  done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
ours=0 theirs=0 rounds=10
for ((round = 0; round < rounds; round++)); do
  count=$((runs / rounds + (round < runs % rounds ? 1 : 0)))
  if ((round % 2)); then
    theirs=$(awk -v a="$theirs" -v b="$(timed_runs file "$count" file -b --mime-type "$archive")" 'BEGIN { print a + b }')
    ours=$(awk -v a="$ours" -v b="$(timed_runs host "$count" "$host" menu --kind 0 -- "$archive")" 'BEGIN { print a + b }')
  else
    ours=$(awk -v a="$ours" -v b="$(timed_runs host "$count" "$host" menu --kind 0 -- "$archive")" 'BEGIN { print a + b }')
    theirs=$(awk -v a="$theirs" -v b="$(timed_runs file "$count" file -b --mime-type "$archive")" 'BEGIN { print a + b }')
  fi
done
echo "$runs runs of each in $rounds alternating rounds; load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %9s %9s %9s\n' "measure ($runs runs, total)" "ours s" "ref s" "ratio"
printf '%-40s %9.3f %9.3f %9s  (target <= 3.00)\n' "host menu vs file -b --mime-type" "$ours" "$theirs" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
