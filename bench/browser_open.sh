#!/usr/bin/env bash
# Opening a zip of many entries in the browse page until its outline shows the root, and
# the longest gap of a 10 ms timer on the main thread meanwhile; beside it, in a process of
# the same kind, libarchive reading every entry's header as `bsdtar -tf` does. Both are
# timed inside their process, in alternating runs; each run's exit code is checked, and so
# is what it gives (the entry count, and the rows at the outline's root). The page's fixed
# 1.0 s pause after the sheet is set to 0.
# Targets: at most 1.0 x libarchive's listing; no gap over 50 ms.
#   bench/browser_open.sh [ENTRIES] [REPEATS]    (defaults 200000, 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
entries=${1:-200000}
command -v bsdtar >/dev/null || { echo "needs bsdtar (scripts/packages.sh installs it)" >&2; exit 1; }
repeats=${2:-3}
maker=$("$here/reader_build.sh")
"$root/scripts/build.sh" browser_open_bench >/dev/null
bench="${BUILD_DIR:-$root/build}/bench/browser_open_bench"
[[ -x "$bench" ]] || bench="${BUILD_DIR:-$root/build}/bin/browser_open_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/browser-open-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-:/etc/localtime} QT_QPA_PLATFORM=offscreen HOME=$work XDG_CONFIG_HOME=$work/.config

"$maker" make-zip "$work/many.zip" "$entries"
# shellcheck source=bench/paired_runs.sh
source "$here/paired_runs.sh"
count=$(bsdtar -tf "$work/many.zip" | wc -l)
top=$(bsdtar -tf "$work/many.zip" | cut -d/ -f1 | sort -u | wc -l)

gap=0
page_run() { # NAME
  run_timed "$1" "$bench" "$work/many.zip" >/dev/null
  local seconds run_gap rows
  read -r _ seconds _ run_gap _ rows <"$work/last.out"
  [[ $rows == "$top" ]] || { echo "WRONG OUTPUT: the page showed $rows rows at the root, not $top" >&2; exit 1; }
  inside[$1]=$(awk -v a="$seconds" -v b="${inside[$1]:-1e9}" 'BEGIN { print (a < b) ? a : b }')
  gap=$(awk -v a="$run_gap" -v b="$gap" 'BEGIN { print (a > b) ? a : b }')
}
libarchive_run() { # NAME
  run_timed "$1" "$bench" --libarchive "$work/many.zip" >/dev/null
  local seconds entries
  read -r _ seconds _ entries <"$work/last.out"
  [[ $entries == "$count" ]] || { echo "WRONG OUTPUT: libarchive read $entries entries, not $count" >&2; exit 1; }
  inside[$1]=$(awk -v a="$seconds" -v b="${inside[$1]:-1e9}" 'BEGIN { print (a < b) ? a : b }')
}
declare -A inside # NAME -> best seconds inside the process
load_before=$(load_now)
for ((round = 0; round < repeats; round++)); do run_round "$round" page:page_run libarchive:libarchive_run; done
load_after=$(load_now)

echo "best of $repeats alternating rounds; load average before: $load_before, after: $load_after; $(nproc) processors"
printf '%-40s %10s %13s %8s\n' "opening $entries zip entries" "page s" "libarchive s" "ratio"
printf '%-40s %10.3f %13.3f %8s   (target <= 1.00)\n' "open until the outline shows the root" \
  "${inside[page]}" "${inside[libarchive]}" "$(ratio "${inside[page]}" "${inside[libarchive]}")"
printf 'longest 10 ms timer gap: %.1f ms   (target <= 50)   rows at the root: %s\n' "$gap" "$top"
