#!/usr/bin/env bash
# A command file of many sources (58,000 by default, about 1 MB, near the file's size cap)
# from its arrival until the compress window lists them all. Target: under 2 s; the
# interface thread never pauses for more than 50 ms while the file is read and queued.
#   bench/command_file.sh [SOURCES] [REPEATS]    (defaults 58000 and 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build}
sources=${1:-58000}
repeats=${2:-3}
"$root/scripts/build.sh" command_file_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/command-file-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} TZ=${TZ:-:/etc/localtime} XDG_RUNTIME_DIR=$work/runtime
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
# Short sources, as many as fit: paths need not exist for the list to take them.
/usr/bin/python3 - "$work/many.pextorcommand" "$sources" <<'PY'
import json, sys
count = int(sys.argv[2])
sources = [{"path": "/" + format(i, "x")} for i in range(count)]
with open(sys.argv[1], "w") as out:
    json.dump({"format": "zip", "sources": sources}, out, separators=(",", ":"))
PY
worst=0 reading=0 longest=0
for ((i = 0; i < repeats; i++)); do
  out=$("$build/bin/command_file_bench" "$work/many.pextorcommand")
  ms=$(awk '/handled_ms/ {print $2}' <<<"$out")
  listed=$(awk '/handled_ms/ {print $4}' <<<"$out")
  [[ $listed == "$sources" ]] || { echo "WRONG OUTPUT: the window listed $listed of $sources sources" >&2; exit 1; }
  gap=$(awk '/reading_gap_ms/ {print $2}' <<<"$out")
  all=$(awk '/reading_gap_ms/ {print $4}' <<<"$out")
  ((ms > worst)) && worst=$ms
  ((gap > reading)) && reading=$gap
  ((all > longest)) && longest=$all
done
echo "worst of $repeats runs; load average: $(cut -d' ' -f1-3 /proc/loadavg); file $(stat -c %s "$work/many.pextorcommand") bytes"
printf '%-52s %8s\n' "command file" "ms"
printf '%-52s %8d   (target < 2000)\n' "$sources sources until the compress window lists them" "$worst"
printf '%-52s %8d   (target < 50)\n' "longest interface pause while read and queued" "$reading"
printf '%-52s %8d\n' "longest interface pause in all (the window's rows too)" "$longest"
