#!/usr/bin/env bash
# Extraction through the archive reader, side by side with `bsdtar -xf`, as ratios:
# a zip of many small files, a tar.xz (whole, and a selected folder holding half of
# it), and the zip extracted a second time into the same folder (every name taken).
#   bench/reader_extraction.sh [ENTRIES] [MEGABYTES]    (defaults 200000 and 1024)
# The reader's times include listing, which an extraction always follows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
entries=${1:-200000}
megabytes=${2:-1024}
program=$("$here/reader_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/reader-extraction-XXXXXX")
trap 'rm -rf "$work" "${TMPDIR:-/tmp}/reader-bench-cache"' EXIT
export TZ=${TZ:-:/etc/localtime}

"$program" make-zip "$work/many.zip" "$entries"
"$program" make-tar-xz "$work/big.tar.xz" "$megabytes"

seconds() { # wall time of a command, in seconds
  local start end
  start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
  echo "$start $end" | awk '{print $2-$1}'
}
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; sync; }
ratio() { echo "$1 $2" | awk '{printf "%.2f", $1/$2}'; }
row() { printf '%-44s %9.2f %9.2f %7s   (target <= %s)\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"; }

fresh; zip_bsdtar=$(seconds bsdtar -xf "$work/many.zip" -C "$work/out")
fresh; zip_ours=$(seconds "$program" extract "$work/many.zip" "$work/out")
zip_again=$(seconds "$program" extract "$work/many.zip" "$work/out")
fresh; xz_bsdtar=$(seconds bsdtar -xf "$work/big.tar.xz" -C "$work/out")
fresh; xz_ours=$(seconds "$program" extract "$work/big.tar.xz" "$work/out")
fresh; half_ours=$(seconds "$program" extract-folder "$work/big.tar.xz" half-a "$work/out")

printf '%-44s %9s %9s %7s\n' "extraction" "ours s" "ref s" "ratio"
row "$entries-file zip, whole vs bsdtar -xf" "$zip_ours" "$zip_bsdtar" 1.0
row "${megabytes} MB tar.xz, whole vs bsdtar -xf" "$xz_ours" "$xz_bsdtar" 1.0
row "tar.xz, selected half vs whole" "$half_ours" "$xz_ours" 1.1
row "zip again into the same folder vs first" "$zip_again" "$zip_ours" 1.3
