#!/usr/bin/env bash
# Costs that must stay linear, side by side with bsdtar: a tar of COUNT entries all of
# one name (each of ours takes the next free name "same (n).txt"; bsdtar overwrites, so
# it writes one file), and a tar of one file DEPTH folders down, both extracted without
# a listing. Runs alternate between the two tools, REPEATS times, and keep each one's
# best time and its peak memory; exit codes and what was written are checked every run.
# Then a zip of MANY small files, listed and extracted whole as the browse page does (and
# directly), once each beside bsdtar, for the peak memory of a large extraction; and the
# bytes per entry its tree holds once listed.
#   bench/reader_costs.sh [COUNT] [DEPTH] [REPEATS] [MANY]   (defaults 10000, 50000, 3, 1000000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
count=${1:-10000}
depth=${2:-50000}
repeats=${3:-3}
many=${4:-1000000}
program=$("$here/reader_build.sh")
# Both cases write and remove tens of thousands of names; removing a folder on a disk
# mounted with discard costs milliseconds, so the work folder is in memory where it can be.
place=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && place=/dev/shm
work=$(mktemp -d "$place/reader-costs-XXXXXX")
trap 'rm -rf "$work" "${TMPDIR:-/tmp}/reader-bench-cache"' EXIT
export TZ=${TZ:-:/etc/localtime}

"$program" make-same-name "$work/same.tar" "$count"
"$program" make-deep "$work/deep.tar" "$depth"
"$program" make-zip "$work/many.zip" "$many"

fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }
min() { echo "$1 ${2:-1e12}" | awk '{print ($1<$2)?$1:$2}'; }
max() { echo "$1 ${2:-0}" | awk '{print ($1>$2)?$1:$2}'; }
ratio() { echo "$1 $2" | awk '{printf "%.2f", $1/$2}'; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# What each run must have written.
check_same() { # TOOL
  local files
  files=$(find "$work/out" -type f | wc -l)
  if [[ $1 == ours ]]; then
    [[ $files == "$count" ]] || fail "ours wrote $files files of $count"
    [[ $(cat "$work/out/same ($((count - 1))).txt") == $((count - 1)) ]] || fail "ours: last copy wrong"
  else
    [[ $files == 1 ]] || fail "bsdtar wrote $files files"
  fi
}
check_many() {
  local files
  files=$(find "$work/out" -type f | wc -l)
  [[ $files == "$many" ]] || fail "$1 wrote $files files of $many"
}
check_deep() {
  local found
  found=$(find "$work/out" -name leaf.txt -type f | wc -l)
  [[ $found == 1 ]] || fail "$1 did not write the deep leaf"
}

declare -A best peak
run() { # KEY CHECK TOOL COMMAND...: one fresh run, timed, with its peak memory
  local key=$1 check=$2 tool=$3; shift 3
  fresh
  /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1 || fail "$key exited non-zero"
  "$check" "$tool"
  local report
  report=$(cat "$work/time")
  best[$key]=$(min "${report% *}" "${best[$key]:-}")
  peak[$key]=$(max "${report#* }" "${peak[$key]:-}")
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 0; i < repeats; i++)); do
  run same_ours check_same ours "$program" extract-direct "$work/same.tar" "$work/out"
  run same_bsdtar check_same bsdtar bsdtar -xf "$work/same.tar" -C "$work/out"
  run deep_ours check_deep ours "$program" extract-direct "$work/deep.tar" "$work/out"
  run deep_bsdtar check_deep bsdtar bsdtar -xf "$work/deep.tar" -C "$work/out"
done
# Memory, not speed: one run each is enough, still alternating.
run many_ours check_many ours "$program" extract "$work/many.zip" "$work/out"
run many_bsdtar check_many bsdtar bsdtar -xf "$work/many.zip" -C "$work/out"
run many_direct_ours check_many ours "$program" extract-direct "$work/many.zip" "$work/out"
best[many_direct_bsdtar]=${best[many_bsdtar]} peak[many_direct_bsdtar]=${peak[many_bsdtar]}
# What the tree of that zip holds per entry once listed (the program's own figure).
listing=$("$program" list "$work/many.zip") || fail "listing the zip exited non-zero"
[[ $listing == *" entries $many "* ]] || fail "the listing did not count $many entries: $listing"
tree_bytes=${listing##* bytes_per_entry }
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "best of $repeats alternating runs in $place; load average before: $load_before, after: $load_after; $(nproc) processors"
printf '%-44s %8s %8s %6s %10s %10s\n' "extraction without listing" "ours s" "bsdtar s" "ratio" "ours MB" "bsdtar MB"
row() { # LABEL KEY TARGET
  printf '%-44s %8.2f %8.2f %6s %10.1f %10.1f   (%s)\n' "$1" "${best[$2_ours]}" "${best[$2_bsdtar]}" \
    "$(ratio "${best[$2_ours]}" "${best[$2_bsdtar]}")" "$(echo "${peak[$2_ours]}" | awk '{print $1/1024}')" \
    "$(echo "${peak[$2_bsdtar]}" | awk '{print $1/1024}')" "$3"
}
row "$count entries of one name" same "target: ours < 5 s"
row "one file $depth folders deep" deep "target: ours < 100 MB, ratio <= 1.2"
row "$many-file zip, open + whole" many "target: ours < 250 MB"
row "$many-file zip, direct (no listing)" many_direct "target: ours < 250 MB"
printf '%-44s %8s B per entry   (target: <= 200)\n' "$many-file zip, tree once listed" "$tree_bytes"
