#!/usr/bin/env bash
# End-to-end scenarios for tirvale.dll under Wine, with the real X pointer.
#
#   wine_harness.sh --bin DIR --prefix DIR --work DIR [--watch EXE] [--bin32 DIR]
#                   [--xcursor EXE] SCENARIO
#
# SCENARIO is one of scenarios.txt, the list CTest takes its tests from too.
# --bin32 names the i686 tree's test programs (with its tirvale.dll and
# tirvale-bridge.exe), for the scenarios of a 64-bit controller over 32-bit
# and 64-bit windows alike. --xcursor names the host program that reads the
# X server's cursor image, the truth of the faithfulness scenario.
#
# Each scenario gets its own Xvfb (on a display it picks itself) and a
# wineserver of its own, on its own clone of the one private prefix, which
# `prefix` creates once; so scenarios can run side by side. It starts
# windows with chosen cursors (cursor_window.exe) and a controlling
# application (test_controller.exe), moves the pointer with xdotool (or,
# where its line in scenarios.txt sets TIRVALE_POINTER=sendinput, with
# SendInput from inside Windows, as on a real Windows machine) and reads
# what the controller saw. Whatever happens, every process started here is
# stopped on the way out: the ones it started by pid (each Wine program by
# its process group, which holds the program behind the loader's launcher),
# Wine's by `wineserver -k` on this prefix, then Xvfb. The display and the
# prefix come from scripts/lib/wine_env.sh, as for the demo and the
# benchmark.
#
# Where things are. This file reads the options, starts and stops, and runs
# the one scenario named. What scenarios share is under harness/: common.sh
# (failing, the display, the wineserver, programs in the background,
# waiting), desk.sh (cursor windows and test_controller.exe), pointer.sh
# (moving the pointer), reports.sh (what a controller reported). The
# scenarios are under scenarios/, one file a family (hooks, deaths, records,
# stress, looks, faithful, bridge, component, watch_tool, block_trust,
# prefix).
#
# A new scenario: a line in scenarios.txt, and a function scenario_NAME in
# the file of its family under scenarios/ (a new family is a new file there:
# every scenarios/*.sh is sourced).
set -euo pipefail

bin="" prefix="" work="" watch="" bin32="" xcursor=""
while [ $# -gt 1 ]; do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --watch) watch=$2; shift 2 ;;
    --bin32) bin32=$2; shift 2 ;;
    --xcursor) xcursor=$2; shift 2 ;;
    *) break ;;
  esac
done
scenario=${1:?usage: wine_harness.sh --bin DIR --prefix DIR --work DIR SCENARIO}
[ -n "$bin" ] && [ -n "$prefix" ] && [ -n "$work" ] || { echo "harness: --bin, --prefix and --work are needed" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "harness: xdotool is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/wine_env.sh
source "$here/../../scripts/lib/wine_env.sh"
wine_env_init "$prefix" || exit 2

pids=()      # every other process started here (xdotool tours)

stop_all() {
  local rc=$?
  trap - EXIT INT TERM
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wine_env_stop
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # The scenario's clone of the prefix goes once it passed; after a
  # failure it stays with the scenario's files.
  [ $rc -ne 0 ] || [ "$scenario" = prefix ] || rm -rf "$dir/wineprefix"
  if [ $rc -ne 0 ]; then
    echo "== $scenario failed; files in $dir" >&2
    for f in "$dir"/*.out "$dir"/*.err; do
      [ -s "$f" ] || continue
      echo "-- $(basename "$f")" >&2
      tail -n 40 "$f" >&2
    done
  fi
  exit $rc
}
trap stop_all EXIT
trap 'exit 130' INT TERM

dir=$work/$scenario
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

# What the scenarios share, then the scenarios, each family in a file.
for harness_file in "$here"/harness/*.sh "$here"/scenarios/*.sh; do
  # shellcheck source=/dev/null
  source "$harness_file"
done

# Every scenario but `prefix` runs on a clone of the prefix that `prefix`
# made, in its own folder: with a display and a wineserver of its own too,
# scenarios can run side by side (CTest runs them so when given -j).
if [ "$scenario" != prefix ]; then
  clone_prefix "$prefix" "$dir/wineprefix" || exit 2
  wine_env_init "$dir/wineprefix" || exit 2
fi

# The scenario must be a line of scenarios.txt, whose settings it gets.
scenario_line=$(grep -E "^$scenario([[:space:]]|\$)" "$here/scenarios.txt" || true)
[ -n "$scenario_line" ] && declare -F "scenario_$scenario" >/dev/null ||
  { echo "harness: no scenario '$scenario' (scenarios.txt lists them)" >&2; exit 2; }
read -r _ _ scenario_settings <<<"$scenario_line"
for setting in $scenario_settings; do
  var=${setting%%=*}
  [ -n "${!var+set}" ] || export "${setting?}"
done
"scenario_$scenario"
note "PASS $scenario"
