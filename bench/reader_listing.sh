#!/usr/bin/env bash
# Opening and listing archives into the reader's tree, beside the fastest tool a user could
# pick for the same listing and beside bsdtar: a zip of many entries, tars of text-like
# data compressed with gzip, zstd and multi-block xz, a tar.gz of zeros, and solid 7z archives
# of 10,000 and of 100,000 small files; and the tree's memory per entry at the peak of the
# listing of the zip and of the larger 7z. Two rows show what the figures are made of: the
# tar.zst listed without keeping the unwrapped inner tar (the reader keeps it so that whatever
# is extracted or previewed next is read from it, not decoded again), and the larger 7z, where
# the start of a process counts for less.
#   bench/reader_listing.sh [ENTRIES] [MEGABYTES] [REPEATS]   (defaults 200000, 1024, 3)
# Every run is a whole process, ours too, so both sides pay their start. Each run's exit
# code and its entry count are checked; a round runs every tool of a case in turn, every
# other round in reverse order, and each tool keeps its best time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
entries=${1:-200000}
megabytes=${2:-1024}
repeats=${3:-3}
small_files=10000
memory_files=100000
program=$("$here/reader_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/reader-listing-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-:/etc/localtime}
# shellcheck source=bench/paired_runs.sh
source "$here/paired_runs.sh"
bench_install pigz:pigz zstd:zstd 7zz:7zip bsdtar:libarchive-tools

echo "making the fixtures..."
"$program" make-zip "$work/many.zip" "$entries"
"$program" make-tar "$work/big.tar" "$megabytes"
gzip -6 -c "$work/big.tar" >"$work/big.tar.gz"
zstd -q -3 -T0 -c "$work/big.tar" >"$work/big.tar.zst"
xz -1 -T0 -c "$work/big.tar" >"$work/big.tar.xz"
rm "$work/big.tar"
mkdir "$work/zeros" && head -c 1G /dev/zero >"$work/zeros/zeros.bin"
tar -C "$work/zeros" -cf - zeros.bin | gzip -6 >"$work/zeros.tar.gz"
rm -rf "$work/zeros"
"$program" make-files "$work/small" "$small_files"
(cd "$work/small" && 7zz a -bd -t7z -ms=on -mx=5 "$work/solid.7z" . >/dev/null)
rm -rf "$work/small"
"$program" make-files "$work/many" "$memory_files"
(cd "$work/many" && 7zz a -bd -t7z -ms=on -mx=5 "$work/many.7z" . >/dev/null)
rm -rf "$work/many"

# Ours prints its entry count; a peer's listing is one line per entry.
count_of() { bsdtar -tf "$1" | wc -l; }
ours_list() { # NAME (the case's archive in $archive)
  keep_best "$1" "$(run_timed "$1" "$program" list "$archive")"
  check_same "$archive" "$1" "$(awk '{ print $4 }' "$work/last.out")"
}
ours_streamed_list() { # NAME: as ours_list, keeping no inner tar
  keep_best "$1" "$(run_timed "$1" "$program" list-streamed "$archive")"
  check_same "$archive" "$1" "$(awk '{ print $4 }' "$work/last.out")"
}
peer_list() { # NAME: the peer command in ${peer[NAME]}
  keep_best "$1" "$(run_timed "$1" bash -o pipefail -c "${peer[$1]}" _ "$archive")"
  check_same "$archive" "$1" "$(wc -l <"$work/last.out")"
}
seven_list() { # `7zz l` prints a table: its summary line holds the file count
  keep_best "$1" "$(run_timed "$1" 7zz l "$archive")"
  local files
  files=$(awk '/ files$/ { n = $(NF - 1) } / files, / { n = $(NF - 3) } END { print n }' "$work/last.out")
  check_same "$archive files" "$1" "$files"
}
declare -A peer=(
  [bsdtar]='bsdtar -tf "$1"'
  [unzip]='unzip -Z1 "$1"'
  [gnutar_gz]='tar -tzf "$1"'
  [pigz]='tar -I pigz -tf "$1"'
  [gnutar_zst]='tar -I zstd -tf "$1"'
  [gnutar_xz_T0]="tar -I 'xz -T0' -tf \"\$1\""
  [7zz_pipe]='7zz x -so "$1" | tar -tf -'
)
declare -A needs=([pigz]=pigz [gnutar_zst]=zstd [7zz_pipe]=7zz [7zz_l]=7zz [unzip]=unzip)

# CASE ARCHIVE PEER...: the case's rounds; best times go under CASE/TOOL.
measure_case() {
  local name=$1 tool tools=()
  archive=$2
  shift 2
  for tool in ours "$@"; do
    have "${needs[$tool]:-bash}" || continue
    case $tool in
    ours) eval "f_ours_$name() { ours_list \"\$1\"; }" ;;
    ours_streamed) eval "f_ours_streamed_$name() { ours_streamed_list \"\$1\"; }" ;;
    7zz_l) eval "f_7zz_l_$name() { seven_list \"\$1\"; }" ;;
    *) eval "f_${tool}_$name() { peer[\$1]=\${peer[$tool]}; peer_list \"\$1\"; }" ;;
    esac
    tools+=("$name/$tool:f_${tool}_$name")
  done
  for ((round = 0; round < repeats; round++)); do run_round "$round" "${tools[@]}"; done
}

load_before=$(load_now)
measure_case zip "$work/many.zip" bsdtar unzip 7zz_l
check_same "$work/many.zip" "count" "$(count_of "$work/many.zip")"
measure_case gz "$work/big.tar.gz" bsdtar gnutar_gz pigz
measure_case zst "$work/big.tar.zst" ours_streamed bsdtar gnutar_zst
measure_case xz "$work/big.tar.xz" bsdtar gnutar_xz_T0 7zz_pipe
measure_case zeros "$work/zeros.tar.gz" bsdtar gnutar_gz pigz
measure_case 7z "$work/solid.7z" bsdtar 7zz_l
check_same "$work/solid.7z" "count" "$(count_of "$work/solid.7z")"
measure_case 7z_many "$work/many.7z" bsdtar 7zz_l
check_same "$work/many.7z" "count" "$(count_of "$work/many.7z")"
memory=$("$program" list "$work/many.zip")
memory_7z=$("$program" list "$work/many.7z")
check_same "$work/many.7z" "tree in-process" "$(awk '{ print $4 }' <<<"$memory_7z")"
load_after=$(load_now)

echo "best of $repeats alternating rounds; load average before: $load_before, after: $load_after; $(nproc) processors"
echo "tar.xz: $megabytes MB in $(xz --robot -l "$work/big.tar.xz" | awk '$1 == "totals" { print $3 }') xz blocks"
row_header "listing (whole processes)"
row "$entries-entry zip, open + list" zip/ours 0.80 zip/bsdtar zip/bsdtar zip/unzip zip/7zz_l
row "$megabytes MB tar.gz, open + list" gz/ours 1.00 gz/bsdtar gz/bsdtar gz/gnutar_gz gz/pigz
row "$megabytes MB tar.zst, open + list" zst/ours 1.00 zst/bsdtar zst/bsdtar zst/gnutar_zst
row "  the same, keeping no inner tar" zst/ours_streamed - zst/bsdtar zst/bsdtar zst/gnutar_zst
row "$megabytes MB tar.xz (multi-block), open + list" xz/ours 1.00 xz/bsdtar xz/bsdtar xz/gnutar_xz_T0 xz/7zz_pipe
row "1 GiB of zeros in a tar.gz, open + list" zeros/ours 1.00 zeros/bsdtar zeros/bsdtar zeros/gnutar_gz zeros/pigz
row "solid 7z of $small_files files, open + list" 7z/ours 1.00 7z/bsdtar 7z/bsdtar 7z/7zz_l
row "solid 7z of $memory_files files, open + list" 7z_many/ours 1.00 7z_many/bsdtar 7z_many/bsdtar 7z_many/7zz_l
echo "zip tree in-process: $memory   (target bytes_per_entry <= 200)"
echo "7z tree in-process ($memory_files files, solid): $memory_7z   (target bytes_per_entry <= 200)"
