#!/usr/bin/env bash
# Extraction through the archive reader, side by side with the command-line tools, as
# ratios: a zip of many small files, a multi-block tar.xz (opened and extracted whole,
# with the threaded xz decoder and with the plain one, and extracted without a listing),
# a selected folder holding half of it, and the zip extracted a second time into the
# same folder (every name taken).
#   bench/reader_extraction.sh [ENTRIES] [MEGABYTES] [REPEATS]   (defaults 200000, 1024, 3)
# Each case runs its tools in turn, REPEATS times, and keeps each tool's best time, so a
# machine that is busy for a while slows both sides of a ratio, not one. The reader's
# times include listing, which an extraction from the browser always follows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
entries=${1:-200000}
megabytes=${2:-1024}
repeats=${3:-3}
program=$("$here/reader_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/reader-extraction-XXXXXX")
trap 'rm -rf "$work" "${TMPDIR:-/tmp}/reader-bench-cache"' EXIT
export TZ=${TZ:-:/etc/localtime}

"$program" make-zip "$work/many.zip" "$entries"
"$program" make-tar-xz "$work/big.tar.xz" "$megabytes"
blocks=$(xz --robot -l "$work/big.tar.xz" 2>/dev/null | awk '$1 == "totals" {print $3}')

seconds() { # wall time of a command, in seconds
  local start end
  start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
  echo "$start $end" | awk '{print $2-$1}'
}
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; sync; }
min() { echo "$1 ${2:-1e9}" | awk '{print ($1<$2)?$1:$2}'; }
ratio() { echo "$1 $2" | awk '{printf "%.2f", $1/$2}'; }
row() { printf '%-48s %8.2f %8.2f %6s   (target <= %s)\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"; }

declare -A best
measure() { # NAME COMMAND...: one fresh run, the best so far kept under NAME
  local name=$1; shift
  fresh
  best[$name]=$(min "$(seconds "$@")" "${best[$name]:-}")
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 0; i < repeats; i++)); do
  measure zip_bsdtar bsdtar -xf "$work/many.zip" -C "$work/out"
  fresh; first=$(seconds "$program" extract "$work/many.zip" "$work/out")
  again=$(seconds "$program" extract "$work/many.zip" "$work/out")
  best[zip_ours]=$(min "$first" "${best[zip_ours]:-}")
  best[zip_again]=$(min "$again" "${best[zip_again]:-}")
  measure xz_bsdtar bsdtar -xf "$work/big.tar.xz" -C "$work/out"
  measure xz_gnutar tar -xf "$work/big.tar.xz" -C "$work/out"
  measure xz_ours "$program" extract "$work/big.tar.xz" "$work/out"
  measure xz_direct "$program" extract-direct "$work/big.tar.xz" "$work/out"
  measure xz_plain env KELVRA_XZ_THREADS=1 "$program" extract "$work/big.tar.xz" "$work/out"
  measure half_ours "$program" extract-folder "$work/big.tar.xz" half-a "$work/out"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "best of $repeats paired runs; load average before: $load_before, after: $load_after"
echo "tar.xz: $megabytes MB in ${blocks:-?} xz blocks; $(nproc) processors"
printf '%-48s %8s %8s %6s\n' "extraction" "ours s" "ref s" "ratio"
row "$entries-file zip, whole vs bsdtar -xf" "${best[zip_ours]}" "${best[zip_bsdtar]}" 1.0
row "tar.xz, open + whole (threaded xz) vs bsdtar -xf" "${best[xz_ours]}" "${best[xz_bsdtar]}" 0.5
row "tar.xz, open + whole (threaded xz) vs tar -xf" "${best[xz_ours]}" "${best[xz_gnutar]}" 0.5
row "tar.xz, open + whole (plain xz) vs bsdtar -xf" "${best[xz_plain]}" "${best[xz_bsdtar]}" 1.0
row "tar.xz, direct (no listing) vs bsdtar -xf" "${best[xz_direct]}" "${best[xz_bsdtar]}" 0.5
row "tar.xz, selected half vs whole" "${best[half_ours]}" "${best[xz_ours]}" 1.1
row "zip again into the same folder vs first" "${best[zip_again]}" "${best[zip_ours]}" 1.3
