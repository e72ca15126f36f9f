#!/usr/bin/env bash
# Creation through ArchiveService (staging included) against the fastest command-line tool for
# each format, on two trees: many small files, and large mixed files (text and random data).
#   bench/creation_formats.sh [FILES] [MEGABYTES] [REPEATS]    (defaults 10000, 1024, 3)
# Every run's exit code is checked, and so is its archive: the number of files and their bytes
# must be the tree's. Ours and the tools run in turn, REPEATS times; each keeps its best time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
files=${1:-10000}
megabytes=${2:-1024}
repeats=${3:-3}
program=$("$here/creation_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/creation-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-:/etc/localtime}
for tool in pigz zip 7zz bsdtar xz; do
  command -v "$tool" >/dev/null || { echo "bench needs $tool (scripts/packages.sh installs it)" >&2; exit 1; }
done

"$program" make-tree "$work/small/tree" "$files"
"$program" make-mixed "$work/mixed/tree" "$megabytes"

# The regular files of a tree or an archive: "count bytes".
tree_files() { find "$1" -type f -printf '%s\n' | awk '{n++; s+=$1} END {print n+0, s+0}'; }
archive_files() { bsdtar -tvf "$1" | awk '$1 ~ /^-/ {n++; s+=$5} END {print n+0, s+0}'; }

elapsed=0
timed() { # runs one creation into OUT and sets `elapsed`; a failed run or a wrong archive stops the bench
  local out=$1; shift
  local start end got
  rm -f "$out"; sync
  start=$(date +%s.%N)
  if ! "$@" >/dev/null 2>"$work/err"; then echo "FAILED: $* ($(head -c 300 "$work/err"))" >&2; exit 1; fi
  end=$(date +%s.%N)
  got=$(archive_files "$out")
  [[ "$got" == "$expected" ]] || { echo "WRONG ARCHIVE from $*: $got, expected $expected" >&2; exit 1; }
  elapsed=$(echo "$start $end" | awk '{print $2-$1}')
}

declare -A best
measure() { # NAME OUTPUT COMMAND...: one run, the best so far kept under NAME
  local name=$1; shift
  timed "$@"
  best[$name]=$(echo "$elapsed ${best[$name]:-1e9}" | awk '{print ($1<$2)?$1:$2}')
}

ratio() { echo "$1 $2" | awk '{printf "%.2f", $1/$2}'; }
row() { # label ours fastest-peer-name peer-time [bsdtar-or-plain-time label]
  printf '%-34s %8.2f  %-28s %8.2f %6s\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")"
}

# One checked, timed run of each tool for the current tree.
gz_ours() { measure "$set.gz.ours" o.tgz "$program" create TAR.GZ o.tgz tree; }
gz_pigz() { measure "$set.gz.pigz" r.tgz tar -I pigz -cf r.tgz tree; }
gz_tar() { measure "$set.gz.tar" r.tgz tar -czf r.tgz tree; }
xz_ours() { measure "$set.xz.ours" o.txz "$program" create TAR.XZ o.txz tree; }
xz_tar() { measure "$set.xz.tar" r.txz tar -I 'xz -T0' -cf r.txz tree; }
zip_ours() { measure "$set.zip.ours" o.zip "$program" create ZIP o.zip tree; }
zip_zip() { measure "$set.zip.zip" r.zip zip -qr r.zip tree; }
zip_7zz() { measure "$set.zip.7zz" r.zip 7zz a -tzip -mmt r.zip tree; }
sevenz_ours() { measure "$set.7z.ours" o.7z "$program" create 7Z o.7z tree; }
sevenz_7zz() { measure "$set.7z.7zz" r.7z 7zz a r.7z tree; }
tar_ours() { measure "$set.tar.ours" o.tar "$program" create TAR o.tar tree; }
tar_tar() { measure "$set.tar.tar" r.tar tar -cf r.tar tree; }
runs=(gz_ours gz_pigz gz_tar xz_ours xz_tar zip_ours zip_zip zip_7zz sevenz_ours sevenz_7zz tar_ours tar_tar)

printf 'load average before: %s; %s processors\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
for set in small mixed; do
  cd "$work/$set"
  expected=$(tree_files tree)
  for ((i = 0; i < repeats; i++)); do
    # Every other round runs the list backwards, so neither side always runs first.
    for ((k = 0; k < ${#runs[@]}; k++)); do
      if ((i % 2)); then "${runs[${#runs[@]} - 1 - k]}"; else "${runs[k]}"; fi
    done
  done
done
printf 'load average after: %s; best of %s runs, every other round in reverse order\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$repeats"
printf '%-34s %8s  %-28s %8s %6s\n' "creation" "ours s" "fastest peer" "peer s" "ratio"
for set in small mixed; do
  label=$([[ $set == small ]] && echo "$files files" || echo "$megabytes MB mixed")
  fastest_zip=zip; peer_zip="zip -r"
  if awk "BEGIN {exit !(${best[$set.zip.7zz]} < ${best[$set.zip.zip]})}"; then fastest_zip=7zz; peer_zip="7zz a -tzip -mmt"; fi
  row "TAR of $label" "${best[$set.tar.ours]}" "tar -cf" "${best[$set.tar.tar]}"
  row "TAR.GZ of $label" "${best[$set.gz.ours]}" "tar -I pigz" "${best[$set.gz.pigz]}"
  row "TAR.GZ of $label" "${best[$set.gz.ours]}" "tar -czf" "${best[$set.gz.tar]}"
  row "TAR.XZ of $label" "${best[$set.xz.ours]}" "tar -I 'xz -T0'" "${best[$set.xz.tar]}"
  row "ZIP of $label" "${best[$set.zip.ours]}" "$peer_zip" "${best[$set.zip.$fastest_zip]}"
  row "7Z of $label" "${best[$set.7z.ours]}" "7zz a" "${best[$set.7z.7zz]}"
done
echo "target: every ratio at or under 1.0"
