#!/usr/bin/env bash
# Extraction through the archive reader beside the fastest tool a user could pick for the
# same job and beside bsdtar: a zip of many small files; tars of text-like data compressed
# with gzip, zstd, multi-block xz and single-block xz, each opened on the browse page and
# extracted whole (the listing first, as the browse page does) and extracted directly; a
# tar.gz of 1 GiB of zeros; a selected folder holding half of the tar.xz; and the zip
# extracted a second time into the same folder (every name taken).
#   bench/reader_extraction.sh [ENTRIES] [MEGABYTES] [REPEATS]   (defaults 200000, 1024, 3)
#   AGAINST=COMMIT  also runs the reader of an earlier commit (built from its sources in a
#                   folder of its own) beside ours in every case, as "old"
#   CASES="zip gz"  only these cases (of zip, again, gz, zst, xz, xz1, zeros; again needs
#                   zip); default all
# Every run is a whole process and starts from an empty folder; its exit code and what it
# left (file count and bytes) are checked. A round runs every tool of a case in turn,
# every other round in reverse order; the rows show each tool's median time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
entries=${1:-200000}
megabytes=${2:-1024}
repeats=${3:-3}
cases=" ${CASES:-zip again gz zst xz xz1 zeros} "
program=$("$here/reader_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/reader-extraction-XXXXXX")
trap 'rm -rf "$work" "${TMPDIR:-/tmp}/reader-bench-cache"' EXIT

# The earlier commit's reader, built once per commit and kept for later benches.
old_program=
if [[ -n ${AGAINST:-} ]]; then
  commit=$(git -C "$here" rev-parse --short "$AGAINST")
  old_tree=${TMPDIR:-/tmp}/reader-against-$commit
  if [[ ! -x $old_tree/build/bench/reader_bench ]]; then
    mkdir -p "$old_tree/src"
    git -C "$here/.." archive "$commit" | tar -x -C "$old_tree/src"
    BUILD_DIR=$old_tree/build "$old_tree/src/bench/reader_build.sh" >/dev/null
  fi
  old_program=$old_tree/build/bench/reader_bench
fi
export TZ=${TZ:-:/etc/localtime}
# shellcheck source=bench/paired_runs.sh
source "$here/paired_runs.sh"
bench_install pigz:pigz zstd:zstd 7zz:7zip bsdtar:libarchive-tools

wants() { # CASE...: whether any of them is to run
  local name
  for name in "$@"; do [[ $cases == *" $name "* ]] && return 0; done
  return 1
}
echo "making the fixtures..."
if wants zip again; then "$program" make-zip "$work/many.zip" "$entries"; fi
if wants gz zst xz xz1; then
  "$program" make-tar "$work/big.tar" "$megabytes"
  if wants gz; then gzip -6 -c "$work/big.tar" >"$work/big.tar.gz"; fi
  if wants zst; then zstd -q -3 -T0 -c "$work/big.tar" >"$work/big.tar.zst"; fi
  if wants xz; then xz -1 -T0 -c "$work/big.tar" >"$work/big.tar.xz"; fi
  if wants xz1; then xz -1 -T1 -c "$work/big.tar" >"$work/one.tar.xz"; fi
  rm "$work/big.tar"
fi
if wants zeros; then
  mkdir "$work/zeros" && head -c 1G /dev/zero >"$work/zeros/zeros.bin"
  tar -C "$work/zeros" -cf - zeros.bin | gzip -6 >"$work/zeros.tar.gz"
  rm -rf "$work/zeros"
fi

out=$work/out
fresh() { rm -rf "$out"; mkdir -p "$out"; sync; }
declare -A job=(
  [ours]='"$program" extract "$1" "$2"'
  [old]='"$old_program" extract "$1" "$2"'
  [direct]='"$program" extract-direct "$1" "$2"'
  [old_direct]='"$old_program" extract-direct "$1" "$2"'
  [half]='"$program" extract-folder "$1" half-a "$2"'
  [bsdtar]='bsdtar -xf "$1" -C "$2"'
  [unzip]='unzip -q "$1" -d "$2"'
  [7zz]='7zz x -bd -y "$1" -o"$2"'
  [gnutar]='tar -xf "$1" -C "$2"'
  [pigz]='tar -I pigz -xf "$1" -C "$2"'
  [gnutar_zst]='tar -I zstd -xf "$1" -C "$2"'
  [gnutar_xz_T0]="tar -I 'xz -T0' -xf \"\$1\" -C \"\$2\""
  [7zz_pipe]='7zz x -so "$1" | tar -xf - -C "$2"'
)
declare -A needs=([pigz]=pigz [gnutar_zst]=zstd [7zz_pipe]=7zz [7zz]=7zz [unzip]=unzip)
[[ -n $old_program ]] && needs+=([old]="$old_program" [old_direct]="$old_program") || needs+=([old]=no-old [old_direct]=no-old)

declare -A all # NAME -> the times of its checked runs
# Every checked run's time counts towards its tool's median; the best is kept as well.
keep_time() { # NAME SECONDS
  all[$1]="${all[$1]:-} $2"
  keep_best "$1" "$2"
}
median() { # NAME
  tr ' ' '\n' <<<"${all[$1]}" | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A split # NAME -> "LISTING EXTRACTION" seconds inside our best run

# One checked run of a tool on the case's archive into a fresh folder; what it leaves
# must match what the case's first run left (a selected folder is a case of its own).
# Our runs also say how long their listing and their extraction took inside the process.
extract_run() { # NAME (CASE/TOOL)
  local tool=${1#*/} check=$archive seconds before=${best[$1]:-1e9}
  [[ $tool == half ]] && check="$archive half"
  export program old_program
  fresh
  seconds=$(run_timed "$1" bash -o pipefail -c "${job[$tool]}" _ "$archive" "$out")
  keep_time "$1" "$seconds"
  check_same "$check" "$1" "$(tree_summary "$out")"
  if [[ ${job[$tool]} == *program* ]] && awk -v a="$seconds" -v b="$before" 'BEGIN { exit !(a < b) }'; then
    split[$1]=$(awk '{ for (i = 1; i < NF; i++) { if ($i == "list_seconds") l = $(i + 1); if ($i == "extract_seconds") e = $(i + 1) } }
                     END { print l, e }' "$work/last.out")
  fi
}

# Under a row of ours: where its time went inside the process.
split_row() { # NAME
  [[ -n ${split[$1]:-} ]] || return 0
  local listing extraction
  read -r listing extraction <<<"${split[$1]}"
  printf '    %-40s listing %.3f s, extraction %.3f s (in process)\n' "" "$listing" "$extraction"
}

measure_case() { # CASE ARCHIVE TOOL...
  local name=$1 tool tools=()
  archive=$2
  shift 2
  [[ $cases == *" $name "* ]] || return 0
  for tool in "$@"; do
    have "${needs[$tool]:-bash}" && tools+=("$name/$tool:extract_run")
  done
  for ((round = 0; round < repeats; round++)); do run_round "$round" "${tools[@]}"; done
}

# The zip once more into the folder its first extraction filled: every name is taken.
zip_again() {
  fresh
  "$program" extract "$archive" "$out" >/dev/null
  keep_time zip/again "$(run_timed zip/again "$program" extract "$archive" "$out")"
  local first again
  read -r first _ <<<"${expect[$archive]}"
  read -r again _ <<<"$(tree_summary "$out")"
  [[ $again -eq $((2 * first)) ]] || { echo "WRONG OUTPUT: zip/again left $again files" >&2; exit 1; }
}

load_before=$(load_now)
measure_case zip "$work/many.zip" ours old bsdtar unzip 7zz
if [[ $cases == *" again "* ]]; then
  archive=$work/many.zip
  for ((round = 0; round < repeats; round++)); do zip_again; done
fi
measure_case gz "$work/big.tar.gz" ours old direct old_direct bsdtar gnutar pigz
measure_case zst "$work/big.tar.zst" ours old direct old_direct bsdtar gnutar_zst
measure_case xz "$work/big.tar.xz" ours old direct old_direct half bsdtar gnutar_xz_T0 7zz_pipe
measure_case xz1 "$work/one.tar.xz" ours old direct old_direct bsdtar gnutar_xz_T0 7zz_pipe
measure_case zeros "$work/zeros.tar.gz" ours old direct old_direct bsdtar gnutar pigz
load_after=$(load_now)

# The rows show medians; the best runs stay beside ours and the old commit's.
declare -A fastest_run
for name in "${!all[@]}"; do
  fastest_run[$name]=${best[$name]}
  best[$name]=$(median "$name")
done

echo "median of $repeats alternating rounds; load average before: $load_before, after: $load_after; $(nproc) processors"
[[ -n $old_program ]] && echo "old: the reader of commit $commit"
if wants xz && wants xz1; then
  echo "tar.xz: $megabytes MB in $(xz --robot -l "$work/big.tar.xz" | awk '$1 == "totals" { print $3 }') xz blocks;" \
    "single-block tar.xz in $(xz --robot -l "$work/one.tar.xz" | awk '$1 == "totals" { print $3 }')"
fi
row_header "extraction (whole processes)"
# Ours beside one named tool, with both medians and best runs.
pair_row() { # LABEL OURS OTHER TARGET
  [[ -n ${best[$2]:-} && -n ${best[$3]:-} ]] || return 0
  printf '%-44s %8.3f %8.3f %-26s %7s   best %.3f / %.3f   %s\n' "$1" "${best[$2]}" "${best[$3]}" \
    "${3#*/}" "$(ratio "${best[$2]}" "${best[$3]}")" "${fastest_run[$2]}" "${fastest_run[$3]}" \
    "$([[ $4 == - ]] && echo "(no target)" || echo "(target <= $4)")"
}
if wants zip; then
  row "$entries-file zip, open + whole" zip/ours 0.80 zip/bsdtar zip/bsdtar zip/unzip zip/7zz
  split_row zip/ours
  pair_row "$entries-file zip, ours / old commit" zip/ours zip/old 1.05
  pair_row "$entries-file zip, ours / unzip" zip/ours zip/unzip -
fi
for c in gz:tar.gz zst:tar.zst xz:"tar.xz, multi-block" xz1:"tar.xz, one block" zeros:"tar.gz of 1 GiB zeros"; do
  name=${c%%:*} label=${c#*:}
  wants "$name" || continue
  peers=("$name/bsdtar" "$name/gnutar" "$name/pigz" "$name/gnutar_zst" "$name/gnutar_xz_T0" "$name/7zz_pipe")
  row "$label, open + whole (browse page)" "$name/ours" 1.00 "$name/bsdtar" "${peers[@]}"
  split_row "$name/ours"
  pair_row "$label, open + whole, ours / old commit" "$name/ours" "$name/old" -
  row "$label, direct (no listing)" "$name/direct" 1.00 "$name/bsdtar" "${peers[@]}"
  pair_row "$label, direct, ours / old commit" "$name/direct" "$name/old_direct" -
done
if [[ -n ${best[xz/half]:-} ]]; then
  printf '%-44s %8.3f %8.3f %-26s %7s\n' "tar.xz, selected half vs whole (ours)" "${best[xz/half]}" \
    "${best[xz/ours]}" "ours, whole" "$(ratio "${best[xz/half]}" "${best[xz/ours]}")"
fi
if [[ -n ${best[zip/again]:-} && -n ${best[zip/ours]:-} ]]; then
  printf '%-44s %8.3f %8.3f %-26s %7s   (target <= 1.3)\n' "zip again into the same folder (ours)" \
    "${best[zip/again]}" "${best[zip/ours]}" "ours, first" "$(ratio "${best[zip/again]}" "${best[zip/ours]}")"
fi
