#!/usr/bin/env bash
# Builds the Wine benchmark (Release, build/bench-wine), starts a private X
# display and Wine on a prefix of its own, and prints its table: the cost of
# the hook per mouse message in a target process, the latency from a
# pointer move to the notification against 60 Hz polling, and the CPU used
# while the pointer is still; before them, the capture of a changed shape
# against a plain read of the same cursor, and the block's memory
# (tirvale_bench_capture). Arguments go to the benchmark program:
#
#   bash scripts/bench-wine.sh [--moves N] [--rounds R] [--crossings C] [--idle-seconds S]
#                              [--rest-swaps K] [--look-ms P] [--input-trials T]
#                              [--name-events E]
#
# Figures are ratios within one run: this machine is shared and noisy.
# TIRVALE_BENCH_ARCH=i686 measures the 32-bit build with 32-bit targets;
# TIRVALE_BENCH_CAPTURE_ONLY=1 stops after the capture table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${TIRVALE_BENCH_ARCH:-x86_64}
case $arch in
  x86_64) build=${TIRVALE_BUILD_DIR:-$root/build}/bench-wine ;;
  i686) build=${TIRVALE_BUILD_DIR:-$root/build}/bench-wine-i686 ;;
  *) echo "bench-wine: TIRVALE_BENCH_ARCH is x86_64 or i686" >&2; exit 2 ;;
esac
case ${1:-} in -h | --help) sed -n '2,16p' "$0"; exit 0 ;; esac
for tool in cmake $arch-w64-mingw32-g++; do
  command -v "$tool" >/dev/null || { echo "bench-wine: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTIRVALE_BUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF -DTIRVALE_BUILD_TOOLS=OFF >"$build.log" 2>&1 ||
  { cat "$build.log"; exit 1; }
cmake --build "$build" --target tirvale_bench_wine tirvale_bench_capture -j"$(nproc)" >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
bin=$build/bench/wine/bin

# Where the benchmark build's memo switch lies in the DLL, from its symbol
# table, so that the benchmark can switch the shape memo off in a target.
# Without the symbols (a stripped DLL) that row is left out.
rva=0
nm=$(command -v $arch-w64-mingw32-nm || true)
objdump=$(command -v $arch-w64-mingw32-objdump || true)
if [ -n "$nm" ] && [ -n "$objdump" ]; then
  sym=$("$nm" "$bin/tirvale.dll" 2>/dev/null | awk '$3 == "g_shapeMemoOff" || $3 == "_g_shapeMemoOff" { print $1 }')
  base=$("$objdump" -p "$bin/tirvale.dll" | awk '$1 == "ImageBase" { print $2 }')
  [ -n "$sym" ] && [ -n "$base" ] && rva=$(printf '0x%x' $((0x$sym - 0x$base)))
fi

# shellcheck source=lib/wine_env.sh
source "$root/scripts/lib/wine_env.sh"
wine_env_init "$build/wineprefix" || exit 2
work=$build/work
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

# The wineserver of this prefix, for its CPU time: started now and kept, so
# that the benchmark can read its /proc entry through Z:.
wineserver -p 60 2>/dev/null || true
server_pid=0
for p in $(pgrep -x 'wineserver(32|64)?' || true); do
  [ "$(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')" = "$WINEPREFIX" ] && server_pid=$p
done
echo "bench-wine: $arch, $(wine --version 2>/dev/null), $(nproc) cores, memo switch at RVA $rva, wineserver pid $server_pid"
wine_env_spawn capture_pid "$bin/tirvale_bench_capture.exe"
wait "$capture_pid"
[ "${TIRVALE_BENCH_CAPTURE_ONLY:-0}" = 1 ] && exit 0
wine_env_spawn bench_pid "$bin/tirvale_bench_wine.exe" --memo-rva "$rva" --server-pid "$server_pid" "$@"
wait "$bench_pid"
