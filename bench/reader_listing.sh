#!/usr/bin/env bash
# Opening and listing a zip of many entries into the reader's tree, against
# `bsdtar -tf` of the same file, and the tree's memory per entry.
#   bench/reader_listing.sh [ENTRIES]    (default 200000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
entries=${1:-200000}
program=$("$here/reader_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/reader-listing-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-:/etc/localtime}

"$program" make-zip "$work/many.zip" "$entries"

best() { # best wall time of three runs of a command, in seconds
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-1e9}" | awk '{t=$2-$1; print (t<$3)?t:$3}')
  done
  echo "$best"
}

reference=$(best bsdtar -tf "$work/many.zip")
ours=$(best "$program" list "$work/many.zip")
memory=$("$program" list "$work/many.zip")
printf '%-34s %10s %10s %8s\n' "listing $entries zip entries" "reader s" "bsdtar s" "ratio"
printf '%-34s %10.3f %10.3f %8.2f   (target <= 0.80)\n' "open + list into the tree" "$ours" "$reference" \
  "$(echo "$ours $reference" | awk '{print $1/$2}')"
echo "in-process: $memory   (target bytes_per_entry <= 250)"
