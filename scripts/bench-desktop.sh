#!/usr/bin/env bash
# The watch on a crowded desktop, under Wine: the real controller
# (tirvale-watch.exe) and its 32-bit helper, at rest beside an empty desktop,
# 200 top-level windows, and 200 top-level + 4,000 child windows owned by
# another process; CPU at rest of the controller, the helper and the
# wineserver; the latency of a cursor swapped at rest and of a new window
# under the still pointer; and what 20,000 item-creation events cost an
# application with the watch and without. One table of ratios per run
# (bench/wine/bench_desktop.cpp says what each row measures).
#
#   bash scripts/bench-desktop.sh [--seconds S] [--swaps K] [--new-windows W]
#                                 [--events N] [--top T] [--children C]
#
# It needs the trees of scripts/build.sh. TIRVALE_BENCH_PRODUCT=DIR measures
# the controller, DLLs and helper of another build folder (DIR/win64 and
# DIR/win32, e.g. a build of an earlier commit), with this tree's benchmark.
# Figures are ratios within one run: this machine is shared and noisy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}
product=${TIRVALE_BENCH_PRODUCT:-$build}
case ${1:-} in -h | --help) sed -n '2,17p' "$0"; exit 0 ;; esac

bench=$build/win64/bench/wine/bin/tirvale_bench_desktop.exe
watch=$product/win64/source/tirvale/tirvale-watch.exe
dll=$product/win64/source/tirvale/tirvale.dll
helper=$product/win32/source/tirvale/tirvale-bridge.exe
dll32=$product/win32/source/tirvale/tirvale.dll
for f in "$bench" "$watch" "$dll" "$helper" "$dll32"; do
  [ -f "$f" ] || { echo "bench-desktop: no $f: build the trees first (bash scripts/build.sh)" >&2; exit 2; }
done

# shellcheck source=lib/wine_env.sh
source "$root/scripts/lib/wine_env.sh"
wine_env_init "$build/bench-desktop-prefix" || exit 2
work=$build/bench-desktop
rm -rf "$work"
mkdir -p "$work"
cd "$work"

stop_all() {
  local rc=$?
  trap - EXIT INT TERM
  wine_env_stop
  exit $rc
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wine_env_start_x "$work" || exit 1
wine_env_prefix || exit 1
wine_env_fresh_server

# The install layout, in a folder whose name finds its processes in /proc.
mkdir -p benchdesk-layout/x86
cp "$watch" "$dll" benchdesk-layout/
cp "$helper" benchdesk-layout/x86/
cp "$dll32" benchdesk-layout/x86/tirvale32.dll

wineserver -p 60 2>/dev/null || true
server_pid=0
for p in $(pgrep -x 'wineserver(32|64)?' || true); do
  [ "$({ tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | sed -n 's/^WINEPREFIX=//p')" = "$WINEPREFIX" ] && server_pid=$p
done
echo "bench-desktop: $(wine --version 2>/dev/null), $(nproc) cores, product from $product, wineserver pid $server_pid"
wine_env_spawn bench_pid "$bench" --layout "$(winepath -w benchdesk-layout 2>/dev/null)" --server-pid "$server_pid" "$@"
wait "$bench_pid"
