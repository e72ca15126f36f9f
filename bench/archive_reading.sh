#!/usr/bin/env bash
# The archive-reading library on its own (no tree, no engine): listing every entry of a zip
# of many entries, and extracting a whole multi-block tar.xz, beside the fastest tool a user
# could pick for each job and beside bsdtar.
#   bench/archive_reading.sh [--entries N] [--megabytes M] [--runs R] [--keep DIR]
# Defaults: 200,000 entries, a 1024 MB tar.xz (use --megabytes 128 for a quick run),
# best of 3 alternating rounds.
# Every run is a whole process on both sides; each run's exit code is checked, and so is
# what it gives: the entry count of a listing, the files and bytes an extraction leaves.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
entries=200000 megabytes=1024 repeats=3 work=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --entries) entries=$2; shift 2 ;;
    --megabytes) megabytes=$2; shift 2 ;;
    --runs) repeats=$2; shift 2 ;;
    --keep) work=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

BUILD_TYPE=Release "$root/scripts/build.sh" archive_reading_bench >/dev/null
program="${BUILD_DIR:-$root/build}/bench/archive_reading_bench"
[[ -x "$program" ]] || program="${BUILD_DIR:-$root/build}/bin/archive_reading_bench"
export TZ=${TZ:-:/etc/localtime} # as the application does at start

if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/archive-reading-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
# shellcheck source=bench/paired_runs.sh
source "$here/paired_runs.sh"
bench_install 7zz:7zip bsdtar:libarchive-tools unzip:unzip

zip="$work/entries.zip"
[[ -f "$zip" ]] || { echo "making a $entries-entry zip..."; "$program" make-zip "$zip" "$entries"; }
txz="$work/data.tar.xz"
if [[ ! -f "$txz" ]]; then
  echo "making a $megabytes MB tar.xz..."
  "$program" make-tree "$work/tree" "$megabytes"
  tar -C "$work/tree" -cf - . | xz -T0 -1 >"$txz"
  rm -rf "$work/tree"
fi

export program
declare -A job=(
  [list_ours]='"$program" list "$1"'
  [list_bsdtar]='bsdtar -tf "$1" | wc -l'
  [list_unzip]='unzip -Z1 "$1" | wc -l'
  [extract_ours]='"$program" extract "$1" "$2"'
  [extract_bsdtar]='bsdtar -xf "$1" -C "$2"'
  [extract_gnutar_xz_T0]="tar -I 'xz -T0' -xf \"\$1\" -C \"\$2\""
  [extract_7zz_pipe]='7zz x -so "$1" | tar -xf - -C "$2"'
)
declare -A needs=([list_unzip]=unzip [list_7zz_l]=7zz [extract_7zz_pipe]=7zz)

# A listing prints its entry count (a peer's listing is counted by `wc -l`).
list_run() { # NAME (list/TOOL)
  local tool=list_${1#*/}
  keep_best "$1" "$(run_timed "$1" bash -o pipefail -c "${job[$tool]}" _ "$zip")"
  check_same "$zip" "$1" "$(tr -d ' ' <"$work/last.out")"
}
# `7zz l` prints a table whose summary line holds the file count; the zip's folders are
# counted apart there, so the files and folders are added up.
seven_list_run() { # NAME
  keep_best "$1" "$(run_timed "$1" 7zz l "$zip")"
  check_same "$zip" "$1" "$(awk '/ files, .* folders$/ { n = $(NF - 3) + $(NF - 1) } / files$/ { n = $(NF - 1) } END { print n }' "$work/last.out")"
}
out=$work/out
extract_run() { # NAME (extract/TOOL)
  local tool=extract_${1#*/}
  rm -rf "$out" && mkdir -p "$out" && sync
  keep_best "$1" "$(run_timed "$1" bash -o pipefail -c "${job[$tool]}" _ "$txz" "$out")"
  check_same "$txz" "$1" "$(tree_summary "$out")"
}

tools_of() { # KIND FUNCTION TOOL...: the NAME:function items of the tools this machine has
  local kind=$1 function=$2 tool
  shift 2
  for tool in "$@"; do
    have "${needs[${kind}_$tool]:-bash}" && echo "$kind/$tool:$function"
  done
}

load_before=$(load_now)
mapfile -t listing < <(tools_of list list_run ours bsdtar unzip; tools_of list seven_list_run 7zz_l)
for ((round = 0; round < repeats; round++)); do run_round "$round" "${listing[@]}"; done
mapfile -t extraction < <(tools_of extract extract_run ours bsdtar gnutar_xz_T0 7zz_pipe)
for ((round = 0; round < repeats; round++)); do run_round "$round" "${extraction[@]}"; done
rm -rf "$out"
load_after=$(load_now)

echo "best of $repeats alternating rounds; load average before: $load_before, after: $load_after; $(nproc) processors"
echo "tar.xz: $megabytes MB in $(xz --robot -l "$txz" | awk '$1 == "totals" { print $3 }') xz blocks"
row_header "the reading library (whole processes)"
row "list a $entries-entry zip" list/ours 0.80 list/bsdtar list/bsdtar list/unzip list/7zz_l
row "extract a whole $megabytes MB tar.xz" extract/ours 1.00 extract/bsdtar extract/bsdtar \
  extract/gnutar_xz_T0 extract/7zz_pipe
