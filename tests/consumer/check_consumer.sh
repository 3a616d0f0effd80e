#!/usr/bin/env bash
# Installs the build with `cmake --install --strip`, then builds the consumer
# project against that install with find_package(tirvale), as a user would.
# In a Windows build it checks that the C caller binds the ten exports of
# tirvale.dll and that the stripped DLL is lean; in a host build, that the
# receiver links the record library alone and reads a record.
#
#   check_consumer.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE TOOLCHAIN_FILE OBJDUMP|host
set -euo pipefail
build=$1 work=$2 source=$3 toolchain=$4 objdump=$5
rm -rf "$work"
mkdir -p "$work"
prefix=$work/install

cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log"
need=(include/tirvale/record.h include/tirvale/version.h include/tirvale/record/record_decode.h
      lib/libtirvale_record.a lib/cmake/tirvale/tirvaleConfig.cmake)
[ "$objdump" != host ] && need+=(include/tirvale/tirvale.h bin/tirvale.dll lib/tirvale.dll.a)
for f in "${need[@]}"; do
  [ -e "$prefix/$f" ] || { cat "$work/install.log"; echo "FAIL: the install has no $f"; exit 1; }
done
echo "installed: ${need[*]}"

args=(-S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
[ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "FAIL: build"; exit 1; }
grep -E '^tirvale_DIR' "$work/build/CMakeCache.txt"

if [ "$objdump" = host ]; then
  "$work/build/receiver" || { echo "FAIL: the receiver did not read its record"; exit 1; }
  echo PASS
  exit 0
fi

[ -f "$work/build/receiver.exe" ] || { echo "FAIL: no receiver.exe"; exit 1; }
exe=$work/build/consumer.exe
[ -f "$exe" ] || { echo "FAIL: no consumer.exe"; exit 1; }
bound=$("$objdump" -p "$exe" | sed -n '/DLL Name: tirvale.dll/,/^$/p' | awk 'NF >= 3 && $3 ~ /^TIRVALE_/ {print $3}' | sort | xargs)
expected="TIRVALE_ChangeSequence TIRVALE_CursorCapture TIRVALE_CursorCreate TIRVALE_Enable TIRVALE_Initialize TIRVALE_Install TIRVALE_InstallThread TIRVALE_RequestLook TIRVALE_ShapeCapture TIRVALE_Uninstall"
[ "$bound" = "$expected" ] || { echo "FAIL: consumer binds '$bound'"; exit 1; }
echo "consumer binds: $bound"
size=$(stat -c %s "$prefix/bin/tirvale.dll")
echo "stripped tirvale.dll: $size bytes"
# Unstripped, with its debug information, it is above 380,000 bytes on both
# architectures; stripped, about 120,000 (x86_64) and 128,000 (i686).
[ "$size" -lt 200000 ] || { echo "FAIL: the stripped DLL is $size bytes; was --strip applied?"; exit 1; }
echo PASS
