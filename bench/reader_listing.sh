#!/usr/bin/env bash
# Opening and listing archives into the reader's tree, against `bsdtar -tf` of the same
# file: a zip of many entries and a multi-block tar.xz (with the threaded xz decoder and
# with the plain one); and the tree's memory per entry
# at the peak of the zip's listing.
#   bench/reader_listing.sh [ENTRIES] [MEGABYTES] [REPEATS]   (defaults 200000, 1024, 3)
# The tools run in turn, REPEATS times, and each keeps its best time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
entries=${1:-200000}
megabytes=${2:-1024}
repeats=${3:-3}
program=$("$here/reader_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/reader-listing-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-:/etc/localtime}

"$program" make-zip "$work/many.zip" "$entries"
"$program" make-tar-xz "$work/big.tar.xz" "$megabytes"

seconds() {
  local start end
  start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
  echo "$start $end" | awk '{print $2-$1}'
}
min() { echo "$1 ${2:-1e9}" | awk '{print ($1<$2)?$1:$2}'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
zip_ref= zip_ours= xz_ref= xz_ours= xz_plain=
for ((i = 0; i < repeats; i++)); do
  zip_ref=$(min "$(seconds bsdtar -tf "$work/many.zip")" "$zip_ref")
  zip_ours=$(min "$(seconds "$program" list "$work/many.zip")" "$zip_ours")
  xz_ref=$(min "$(seconds bsdtar -tf "$work/big.tar.xz")" "$xz_ref")
  xz_ours=$(min "$(seconds "$program" list "$work/big.tar.xz")" "$xz_ours")
  xz_plain=$(min "$(seconds env KELVRA_XZ_THREADS=1 "$program" list "$work/big.tar.xz")" "$xz_plain")
done
memory=$("$program" list "$work/many.zip")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "best of $repeats paired runs; load average before: $load_before, after: $load_after"
printf '%-40s %10s %10s %8s\n' "listing" "reader s" "bsdtar s" "ratio"
printf '%-40s %10.3f %10.3f %8.2f   (target <= 0.80)\n' "$entries-entry zip, open + list" "$zip_ours" \
  "$zip_ref" "$(echo "$zip_ours $zip_ref" | awk '{print $1/$2}')"
printf '%-40s %10.3f %10.3f %8.2f   (target <= 1.00)\n' "$megabytes MB tar.xz, open + list" "$xz_ours" \
  "$xz_ref" "$(echo "$xz_ours $xz_ref" | awk '{print $1/$2}')"
printf '%-40s %10.3f %10.3f %8.2f   (target <= 1.00)\n' "  the same, plain xz decoder" "$xz_plain" \
  "$xz_ref" "$(echo "$xz_plain $xz_ref" | awk '{print $1/$2}')"
echo "zip tree in-process: $memory   (target bytes_per_entry <= 200)"
