#!/usr/bin/env bash
# Installs the build with `cmake --install`, then builds the consumer project
# against that install with find_package(tirvale), as a user would, and
# checks that the program binds the six exports of tirvale.dll.
#
#   check_consumer.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE TOOLCHAIN_FILE OBJDUMP
set -euo pipefail
build=$1 work=$2 source=$3 toolchain=$4 objdump=$5
rm -rf "$work"
mkdir -p "$work"
prefix=$work/install

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in include/tirvale.h lib/libtirvale.dll.a lib/tirvale.dll.a bin/tirvale.dll lib/cmake/tirvale/tirvaleConfig.cmake; do
  [ -e "$prefix/$f" ] && echo "installed: $f"
done
[ -f "$prefix/include/tirvale.h" ] && [ -f "$prefix/bin/tirvale.dll" ] || { cat "$work/install.log"; echo "FAIL: install incomplete"; exit 1; }

args=(-S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
[ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "FAIL: build"; exit 1; }
grep -E '^tirvale_DIR' "$work/build/CMakeCache.txt"

exe=$work/build/consumer.exe
[ -f "$exe" ] || { echo "FAIL: no consumer.exe"; exit 1; }
bound=$("$objdump" -p "$exe" | sed -n '/DLL Name: tirvale.dll/,/^$/p' | awk 'NF >= 3 && $3 ~ /^TIRVALE_/ {print $3}' | sort | xargs)
expected="TIRVALE_CursorCapture TIRVALE_CursorCreate TIRVALE_Enable TIRVALE_Initialize TIRVALE_Install TIRVALE_Uninstall"
[ "$bound" = "$expected" ] || { echo "FAIL: consumer binds '$bound'"; exit 1; }
echo "consumer binds: $bound"
echo PASS
