# shellcheck shell=bash
# Parts of a script that run side by side, each with its output in a log of
# its own, so that the log of the whole still says where the time went and
# what failed. Sourced, not run:
#
#   source scripts/lib/side_by_side.sh
#   side_dir DIR                 where the parts' logs go
#   side NAME COMMAND...         starts the part in the background; its output
#                                is printed when it ends
#   side_quiet NAME COMMAND...   the same, its output printed only if it fails
#   side_wait                    waits for every part started, printing each
#                                as it ends; fails if any part failed, once
#                                all of them have ended
#   side_now                     seconds since the outermost script began
#   side_summary                 every part that ended, with its times
#
# Each part says when it starts and when it ends, in seconds since the
# outermost script that sources this began (TIRVALE_LOG_T0, which a script
# run from it inherits, so that the times of a nested log agree), and how
# long it took. A part is a command or a function; a function runs with
# `set -e` as the script would run it.

: "${TIRVALE_LOG_T0:=$(date +%s)}"
export TIRVALE_LOG_T0
SIDE_DIR=""
SIDE_DONE=()
declare -A SIDE_NAME=() SIDE_LOG=() SIDE_SHOW=() SIDE_START=()

side_now() { echo $(($(date +%s) - TIRVALE_LOG_T0)); }

side_dir() { SIDE_DIR=$1; mkdir -p "$SIDE_DIR"; }

side_start() { # SHOW NAME COMMAND...
  local show=$1 name=$2
  shift 2
  [ -n "$SIDE_DIR" ] || side_dir "${TMPDIR:-/tmp}/side-by-side.$$"
  local log
  log=$SIDE_DIR/$(printf '%s' "$name" | tr -c 'A-Za-z0-9_.-' '_').log
  echo "== $name (at $(side_now)s, side by side; log in $log)"
  # errexit holds inside the part's own subshell, which is no operand of
  # || or &&, so a function fails at its first failing command.
  ( "$@" ) >"$log" 2>&1 </dev/null &
  SIDE_NAME[$!]=$name
  SIDE_LOG[$!]=$log
  SIDE_SHOW[$!]=$show
  SIDE_START[$!]=$(side_now)
}
side() { side_start always "$@"; }
side_quiet() { side_start failure "$@"; }

side_wait() {
  local failed=0 pid rc
  while [ ${#SIDE_NAME[@]} -gt 0 ]; do
    rc=0
    wait -n -p pid "${!SIDE_NAME[@]}" || rc=$?
    [ -n "${pid:-}" ] && [ -n "${SIDE_NAME[$pid]+set}" ] || continue
    local name=${SIDE_NAME[$pid]} log=${SIDE_LOG[$pid]}
    local now took result=passed
    now=$(side_now)
    took=$((now - SIDE_START[$pid]))
    [ "$rc" -eq 0 ] || result=FAILED
    SIDE_DONE+=("$(printf '%5ss %5ss %5ss  %-6s %s' "${SIDE_START[$pid]}" "$now" "$took" "$result" "$name")")
    if [ "$rc" -eq 0 ]; then
      echo "== $name: passed in ${took}s (at ${now}s)"
      [ "${SIDE_SHOW[$pid]}" != always ] || cat "$log"
    else
      echo "== $name: FAILED (status $rc) in ${took}s (at ${now}s); its output:"
      cat "$log"
      failed=1
    fi
    unset "SIDE_NAME[$pid]" "SIDE_LOG[$pid]" "SIDE_SHOW[$pid]" "SIDE_START[$pid]"
  done
  return "$failed"
}

side_summary() {
  printf '%6s %6s %6s  %-6s %s\n' start end took result part
  printf '%s\n' "${SIDE_DONE[@]}"
}
