#!/usr/bin/env bash
# Opening a zip of many entries in the browse page until its outline shows the root,
# against `bsdtar -tf` of the same file, and the longest gap of a 10 ms timer on the
# main thread meanwhile. The page's fixed 1.0 s pause after the sheet is set to 0.
# Targets: at most 1.0 x bsdtar -tf; no gap over 50 ms.
#   bench/browser_open.sh [ENTRIES]    (default 200000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
entries=${1:-200000}
command -v bsdtar >/dev/null || { echo "needs bsdtar (scripts/packages.sh installs it)" >&2; exit 1; }
maker=$("$here/reader_build.sh")
"$root/scripts/build.sh" browser_open_bench >/dev/null
bench="${BUILD_DIR:-$root/build}/bench/browser_open_bench"
[[ -x "$bench" ]] || bench="${BUILD_DIR:-$root/build}/bin/browser_open_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/browser-open-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-:/etc/localtime} QT_QPA_PLATFORM=offscreen HOME=$work XDG_CONFIG_HOME=$work/.config

"$maker" make-zip "$work/many.zip" "$entries"

reference=
for _ in 1 2 3; do
  start=$(date +%s.%N); bsdtar -tf "$work/many.zip" >/dev/null; end=$(date +%s.%N)
  reference=$(echo "$start $end ${reference:-1e9}" | awk '{t=$2-$1; print (t<$3)?t:$3}')
done
ours= gap=0
for _ in 1 2 3; do
  read -r _ seconds _ run_gap _ rows < <("$bench" "$work/many.zip" 2>/dev/null)
  ours=$(echo "$seconds ${ours:-1e9}" | awk '{print ($1<$2)?$1:$2}')
  gap=$(echo "$run_gap $gap" | awk '{print ($1>$2)?$1:$2}')
done
printf '%-40s %10s %10s %8s\n' "opening $entries zip entries" "page s" "bsdtar s" "ratio"
printf '%-40s %10.3f %10.3f %8.2f   (target <= 1.00)\n' "open until the outline shows the root" "$ours" \
  "$reference" "$(echo "$ours $reference" | awk '{print $1/$2}')"
printf 'longest 10 ms timer gap over 3 runs: %.1f ms   (target <= 50)   rows shown: %s\n' "$gap" "$rows"
