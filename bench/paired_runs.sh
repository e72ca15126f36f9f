#!/usr/bin/env bash
# Shared by the reader_* benchmarks: runs that are checked before they count, rounds that
# alternate the order of the tools, and rows set beside the fastest peer and bsdtar.
# Sourced; the caller sets `work` (a scratch folder) and `repeats`.

declare -A best   # NAME -> best wall seconds of a checked run
declare -A expect # CASE -> what a run of that case must leave or print

# The optional tools a peer needs; a bench may install its own (root or sudo only).
bench_install() {
  local missing=()
  for tool in "$@"; do command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}"); done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo -n)
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
    echo "note: could not install ${missing[*]}; the peers that need them are left out" >&2
}

have() { command -v "$1" >/dev/null; }

# Wall seconds of one run; the run's output goes to $work/last.out. A run that fails ends
# the bench: a failed run is no time.
run_timed() {
  local name=$1 start end status
  shift
  start=$(date +%s.%N)
  set +e
  "$@" >"$work/last.out" 2>"$work/last.err"
  status=$?
  set -e
  end=$(date +%s.%N)
  if [[ $status -ne 0 ]]; then
    echo "FAILED: $name exited with $status: $*" >&2
    head -c 2000 "$work/last.err" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

keep_best() { # NAME SECONDS
  best[$1]=$(awk -v a="$2" -v b="${best[$1]:-1e9}" 'BEGIN { print (a < b) ? a : b }')
}

# "FILES BYTES" of the regular files below a folder.
tree_summary() {
  find "$1" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d %d", n, s }'
}

# The first checked run of a case sets what every later run of it must match.
check_same() { # CASE NAME VALUE
  if [[ -z "${expect[$1]:-}" ]]; then
    expect[$1]=$3
  elif [[ "${expect[$1]}" != "$3" ]]; then
    echo "WRONG OUTPUT: $2 gave '$3' where $1 needs '${expect[$1]}'" >&2
    exit 1
  fi
}

# Runs the named commands of one case in turn, in the given order; each is `NAME:function`.
# The functions run one checked, timed run each and call keep_best themselves.
run_round() { # ROUND NAME:function...
  local round=$1 item
  shift
  local items=("$@")
  if ((round % 2)); then # every other round in reverse, so no tool always goes first
    local reversed=()
    for ((k = ${#items[@]} - 1; k >= 0; k--)); do reversed+=("${items[k]}"); done
    items=("${reversed[@]}")
  fi
  for item in "${items[@]}"; do "${item#*:}" "${item%%:*}"; done
}

load_now() { cut -d' ' -f1-3 /proc/loadavg; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The fastest of the named peers that ran: "NAME SECONDS".
fastest() {
  local name winner="" time=1e9
  for name in "$@"; do
    [[ -n "${best[$name]:-}" ]] || continue
    if awk -v a="${best[$name]}" -v b="$time" 'BEGIN { exit !(a < b) }'; then
      winner=$name time=${best[$name]}
    fi
  done
  echo "$winner $time"
}

row_header() {
  printf '%-44s %8s %8s %-26s %7s %7s\n' "$1" "ours s" "peer s" "fastest peer" "/peer" "/bsdtar"
}

# LABEL OURS TARGET BSDTAR PEER...: ours beside the fastest peer and beside bsdtar; a row
# that only explains another has the target -.
row() {
  local label=$1 ours=${best[$2]:-} target=$3 bsd=${best[$4]:-}
  shift 4
  read -r peer peer_time < <(fastest "$@")
  if [[ -z "$ours" || -z "$peer" ]]; then
    printf '%-44s (not measured)\n' "$label"
    return
  fi
  printf '%-44s %8.3f %8.3f %-26s %7s %7s   %s\n' "$label" "$ours" "$peer_time" "$peer" \
    "$(ratio "$ours" "$peer_time")" "$([[ -n "$bsd" ]] && ratio "$ours" "$bsd" || echo -)" \
    "$([[ $target == - ]] && echo "(no target)" || echo "(target <= $target)")"
}
