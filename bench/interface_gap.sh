#!/usr/bin/env bash
# The longest gap of a 10 ms timer on the interface thread while the compress view takes
# a folder of many files (its size walked), while a zip of as many entries is listed
# behind the listing panel, and while a large entry is dragged out of the browse page.
# The interface is never to stand still for more than 50 ms.
#   bench/interface_gap.sh [ENTRIES] [REPEATS]    (defaults 200000 and 3)
# Runs offscreen; each case keeps its worst gap over REPEATS runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build}
entries=${1:-200000}
repeats=${2:-3}
"$root/scripts/build.sh" interface_gap_bench >/dev/null
program=$build/bin/interface_gap_bench
maker=$("$here/reader_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/interface-gap-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} TZ=${TZ:-:/etc/localtime} XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$maker" make-zip "$work/many.zip" "$entries"
mkdir -p "$work/folder" && bsdtar -xf "$work/many.zip" -C "$work/folder"
head -c 400M /dev/urandom >"$work/large.bin"
(cd "$work" && bsdtar --format zip -cf large.zip large.bin && rm large.bin)

worst() { # the largest longest_gap_ms over the runs of a command; a failed run ends the bench
  local worst=0
  for ((i = 0; i < repeats; i++)); do
    local out gap
    out=$("$@") || { echo "FAILED: $*" >&2; exit 1; }
    gap=$(awk '/longest_gap_ms/ {print $2}' <<<"$out")
    [[ $gap =~ ^[0-9]+$ ]] || { echo "WRONG OUTPUT from $*: $out" >&2; exit 1; }
    ((gap > worst)) && worst=$gap
  done
  echo "$worst"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
compress=$(worst "$program" compress "$work/folder") || exit 1
listing=$(worst "$program" list "$work/many.zip") || exit 1
dragging=$(HOME=$work XDG_CACHE_HOME=$work/cache worst "$program" drag "$work/large.zip") || exit 1
echo "worst of $repeats runs; load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-52s %8s\n' "interface thread" "gap ms"
printf '%-52s %8d   (target <= 50)\n' "compress view takes a $entries-file folder" "$compress"
printf '%-52s %8d   (target <= 50)\n' "$entries-entry zip listed behind the panel" "$listing"
printf '%-52s %8d   (target <= 50)\n' "a 400 MB entry dragged out of the browse page" "$dragging"
