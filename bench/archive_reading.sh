#!/usr/bin/env bash
# Listing and whole-extraction times of the archive-reading library next to bsdtar and
# unzip, as ratios (ours / theirs; below 1 is faster). Targets: listing a 200,000-entry
# zip at most 0.6 x bsdtar -tf; extracting a whole tar.xz at most 1.0 x bsdtar -xf.
#   bench/archive_reading.sh [--entries N] [--megabytes M] [--runs R] [--keep DIR]
# Defaults: 200,000 entries, a 1024 MB tar.xz (use --megabytes 128 for a quick run),
# best of 3 runs each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
entries=200000 megabytes=1024 runs=3 work=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --entries) entries=$2; shift 2 ;;
    --megabytes) megabytes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --keep) work=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in bsdtar unzip tar xz; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/packages.sh installs it)" >&2; exit 1; }
done

BUILD_TYPE=Release "$root/scripts/build.sh" archive_reading_bench >/dev/null
bench="${BUILD_DIR:-$root/build}/bench/archive_reading_bench"
[[ -x "$bench" ]] || bench="${BUILD_DIR:-$root/build}/bin/archive_reading_bench"
export TZ=${TZ:-:/etc/localtime} # as the application does at start

if [[ -z "$work" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

# Best wall time of $runs runs of a command, in seconds.
best() {
  local best_time="" start end elapsed
  for ((i = 0; i < runs; i++)); do
    [[ -n "${before_each:-}" ]] && eval "$before_each"
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [[ -z "$best_time" ]] || awk -v e="$elapsed" -v b="$best_time" 'BEGIN { exit !(e < b) }'; then
      best_time=$elapsed
    fi
  done
  printf '%.3f' "$best_time"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

zip="$work/entries.zip"
[[ -f "$zip" ]] || { echo "making a $entries-entry zip..."; "$bench" make-zip "$zip" "$entries"; }
txz="$work/data.tar.xz"
if [[ ! -f "$txz" ]]; then
  echo "making a $megabytes MB tar.xz..."
  "$bench" make-tree "$work/tree" "$megabytes"
  tar -C "$work/tree" -cf - . | xz -T0 -1 >"$txz"
  rm -rf "$work/tree"
fi

ours_list=$(best "$bench" list "$zip")
bsdtar_list=$(best bsdtar -tf "$zip")
unzip_list=$(best unzip -Z1 "$zip")

out="$work/out"
before_each='rm -rf "$out"; mkdir -p "$out"'
ours_extract=$(best "$bench" extract "$txz" "$out")
bsdtar_extract=$(best bsdtar -xf "$txz" -C "$out")
before_each=''
rm -rf "$out"

printf '%-34s %9s %9s %9s\n' "measure ($runs runs, best)" "ours s" "ref s" "ratio"
printf '%-34s %9s %9s %9s  (target <= 0.60)\n' "list $entries zip vs bsdtar -tf" "$ours_list" "$bsdtar_list" "$(ratio "$ours_list" "$bsdtar_list")"
printf '%-34s %9s %9s %9s\n' "list $entries zip vs unzip -Z1" "$ours_list" "$unzip_list" "$(ratio "$ours_list" "$unzip_list")"
printf '%-34s %9s %9s %9s  (target <= 1.00)\n' "extract $megabytes MB tar.xz vs bsdtar -xf" "$ours_extract" "$bsdtar_extract" "$(ratio "$ours_extract" "$bsdtar_extract")"
