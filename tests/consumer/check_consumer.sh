#!/usr/bin/env bash
# Installs the build with `cmake --install --strip`, then builds the consumer
# project against that install with find_package(tirvale COMPONENTS ...), as
# a user would, and checks what the install holds and what it must not.
# In a Windows build it checks that the C caller binds the eleven exports of
# tirvale.dll, that the stripped DLL is lean, and that the C++ programs
# import no MinGW run-time DLL; in a host build, that the receivers read a
# record and make a PNG.
#
#   check_consumer.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE TOOLCHAIN_FILE OBJDUMP|host
set -euo pipefail
build=$1 work=$2 source=$3 toolchain=$4 objdump=$5
rm -rf "$work"
mkdir -p "$work"
prefix=$work/install

cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log"
need=(include/tirvale/record.h include/tirvale/version.h lib/libtirvale_record.a lib/cmake/tirvale/tirvaleConfig.cmake)
if [ "$objdump" != host ]; then
  need+=(include/tirvale/tirvale.h include/tirvale/watch/cursor_watch.h include/tirvale/watch/arch_bridge.h
         bin/tirvale.dll lib/tirvale.dll.a lib/libtirvale_watch.a)
else
  need+=(bin/tirvale-record)
fi
for f in "${need[@]}"; do
  [ -e "$prefix/$f" ] || { cat "$work/install.log"; echo "FAIL: the install has no $f"; exit 1; }
done
echo "installed: ${need[*]}"
# Every header under include/tirvale/, none of the tests' code.
stray=$(cd "$prefix" && find include -type f ! -path 'include/tirvale/*' | xargs)
[ -z "$stray" ] || { echo "FAIL: headers outside include/tirvale/: $stray"; exit 1; }
tests=$(cd "$prefix" && find . -type f \( -iname '*fuzz*' -o -iname '*_test*' -o -iname '*gtest*' \) | xargs)
[ -z "$tests" ] || { echo "FAIL: the install holds test code: $tests"; exit 1; }
grep -q 'tirvale::headers' "$prefix"/lib/cmake/tirvale/tirvaleRecordTargets.cmake ||
  { echo "FAIL: no tirvale::headers in the installed targets"; exit 1; }

args=(-S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
[ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "FAIL: build"; exit 1; }
grep -E '^tirvale_DIR' "$work/build/CMakeCache.txt"

# A component this install has not is refused, with the package's message:
# the controller on the host, a name no install has in a Windows build.
absent=watch
[ "$objdump" != host ] && absent=nosuch
if cmake "${args[@]}" -B "$work/absent" -DTIRVALE_ASK_COMPONENT=$absent >"$work/absent.log" 2>&1; then
  echo "FAIL: find_package(tirvale COMPONENTS $absent) succeeded on an install without it"; exit 1
fi
grep -q "$absent" "$work/absent.log" || { cat "$work/absent.log"; echo "FAIL: the refusal does not name $absent"; exit 1; }
echo "find_package(tirvale COMPONENTS $absent) refused, as it must be here"

if [ "$objdump" = host ]; then
  "$work/build/receiver" || { echo "FAIL: the receiver did not read its record"; exit 1; }
  "$work/build/png_receiver" || { echo "FAIL: the PNG receiver made no PNG"; exit 1; }
  echo PASS
  exit 0
fi

for exe in receiver png_receiver watcher consumer; do
  [ -f "$work/build/$exe.exe" ] || { echo "FAIL: no $exe.exe"; exit 1; }
done
# A MinGW run-time DLL is on no Windows machine: a program that imports one
# ends before main (under Wine with status 53, printing nothing).
for exe in receiver png_receiver watcher; do
  runtime=$("$objdump" -p "$work/build/$exe.exe" | sed -n 's/^\s*DLL Name: //p' |
            grep -iE '^(libstdc\+\+|libgcc_s|libwinpthread)' | xargs || true)
  [ -z "$runtime" ] || { echo "FAIL: $exe.exe imports $runtime"; exit 1; }
done
echo "receiver.exe, png_receiver.exe and watcher.exe import no MinGW run-time DLL"
exe=$work/build/consumer.exe
bound=$("$objdump" -p "$exe" | sed -n '/DLL Name: tirvale.dll/,/^$/p' | awk 'NF >= 3 && $3 ~ /^TIRVALE_/ {print $3}' | sort | xargs)
# Every export of the one list, source/tirvale/exports.txt.
expected=$(awk '/^TIRVALE_/ {print $1}' "$(cd "$(dirname "$0")/../.." && pwd)/source/tirvale/exports.txt" | sort | xargs)
[ "$bound" = "$expected" ] || { echo "FAIL: consumer binds '$bound'"; exit 1; }
echo "consumer binds: $bound"
size=$(stat -c %s "$prefix/bin/tirvale.dll")
echo "stripped tirvale.dll: $size bytes"
# Unstripped, with its debug information, it is above 380,000 bytes on both
# architectures; stripped, about 120,000 (x86_64) and 128,000 (i686).
[ "$size" -lt 200000 ] || { echo "FAIL: the stripped DLL is $size bytes; was --strip applied?"; exit 1; }
echo PASS
