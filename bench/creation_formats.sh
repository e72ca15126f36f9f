#!/usr/bin/env bash
# Time to create ZIP, TAR.GZ, TAR.XZ and 7z archives of a tree of many small files
# through ArchiveService (staging copy included), against the usual command-line tools
# on the same tree, with the ratio of the two.
#   bench/creation_formats.sh [FILES]    (default 10000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
files=${1:-10000}
program=$("$here/creation_build.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/creation-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=${TZ:-:/etc/localtime}

"$program" make-tree "$work/tree" "$files"
echo "tree: $files files, $(du -sh "$work/tree" | cut -f1)"

seconds() { # wall time of one run of a command, in seconds
  local start end
  start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  echo "$start $end" | awk '{print $2-$1}'
}

best() { # best of two runs; the output is removed before each
  local out=$1; shift
  local a b
  rm -f "$out"; a=$(seconds "$@")
  rm -f "$out"; b=$(seconds "$@")
  echo "$a $b" | awk '{print ($1<$2)?$1:$2}'
}

row() { # label, our time, reference time, reference name
  printf '%-8s %9.2f %9.2f %8.2f   (%s; target <= 1.30)\n' "$1" "$2" "$3" "$(echo "$2 $3" | awk '{print $1/$2}')" "$4"
}

printf '%-8s %9s %9s %8s\n' format "Kelvra s" "tool s" ratio
cd "$work"
if command -v zip >/dev/null; then
  row ZIP "$(best ours.zip "$program" create ZIP ours.zip tree)" "$(best ref.zip zip -qr ref.zip tree)" "zip -r"
else
  echo "ZIP      skipped: zip is not installed"
fi
row TAR.GZ "$(best ours.tgz "$program" create TAR.GZ ours.tgz tree)" \
  "$(best ref.tgz tar -czf ref.tgz tree)" "tar -czf"
row TAR.XZ "$(best ours.txz "$program" create TAR.XZ ours.txz tree)" \
  "$(best ref.txz tar -I 'xz -T0' -cf ref.txz tree)" "tar -I 'xz -T0' -cf"
row 7Z "$(best ours.7z "$program" create 7Z ours.7z tree)" "$(best ref.7z 7zz a ref.7z tree)" "7zz a"
ls -l ours.* ref.* | awk '{printf "  %-10s %12d bytes\n", $9, $5}'
