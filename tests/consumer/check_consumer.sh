#!/usr/bin/env bash
# Installs the build with `cmake --install --strip`, then builds the consumer
# project against that install with find_package(tirvale COMPONENTS ...), as
# a user would, and checks what the install holds and what it must not.
# In a Windows build it checks that the C caller binds the eleven exports of
# tirvale.dll, that the stripped DLL is lean, that the C++ programs import no
# MinGW run-time DLL, and that tirvale_deploy put tirvale.dll (and, for a
# 64-bit build, x86\ with the 32-bit helper and its DLL, from the companion
# of the i686 tree installed into the same prefix) beside the programs, in
# their build folder and in their install; then, under Wine, that the
# programs start from there and load them: the C caller binds the DLL beside
# it, and the controller loads that DLL and starts the helper from x86\; and
# that the receiver keeps a record under a wide name beyond ASCII and reads
# it back, through the file functions' wide paths. In a host build, that the
# receivers read a record and make a PNG.
#
#   check_consumer.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE TOOLCHAIN_FILE OBJDUMP|host [BUILD32]
set -euo pipefail
build=$1 work=$2 source=$3 toolchain=$4 objdump=$5 build32=${6:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work"
mkdir -p "$work"
prefix=$work/install

cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log"
if [ -n "$build32" ]; then
  [ -f "$build32/CMakeCache.txt" ] || { echo "FAIL: no i686 tree at $build32 (scripts/build.sh builds it)"; exit 1; }
  cmake --install "$build32" --prefix "$prefix" --strip --component companion >>"$work/install.log"
fi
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
# the controller on the host, the companion in a Windows install without it,
# a name no install has where the companion is there.
absent=watch
[ "$objdump" != host ] && absent=companion
[ -n "$build32" ] && absent=nosuch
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

# What tirvale_deploy puts beside the programs, in the build folder and in
# the install of the user's project, each file of its architecture.
cmake --install "$work/build" --prefix "$work/app" >"$work/app-install.log" ||
  { cat "$work/app-install.log"; echo "FAIL: the user's project does not install"; exit 1; }
format() { "$objdump" -f "$1" 2>/dev/null | sed -n 's/.*file format //p'; }
own=$(format "$work/build/watcher.exe")
beside=(tirvale.dll:$own)
[ -n "$build32" ] && beside+=(x86/tirvale32.dll:pei-i386 x86/tirvale-bridge.exe:pei-i386)
for dir in "$work/build" "$work/app/bin"; do
  for entry in "${beside[@]}"; do
    f=${entry%%:*} want=${entry#*:}
    [ -f "$dir/$f" ] || { echo "FAIL: tirvale_deploy left no $f beside the programs in $dir"; exit 1; }
    [ "$(format "$dir/$f")" = "$want" ] || { echo "FAIL: $dir/$f is '$(format "$dir/$f")', not $want"; exit 1; }
  done
  if [ -z "$build32" ] && [ -e "$dir/x86" ]; then
    echo "FAIL: tirvale_deploy made $dir/x86 for a $own program"; exit 1
  fi
  extra=$(cd "$dir" && ls x86 2>/dev/null | grep -vxE 'tirvale32\.dll|tirvale-bridge\.exe' | xargs || true)
  [ -z "$extra" ] || { echo "FAIL: $dir/x86 holds more than the helper and its DLL: $extra"; exit 1; }
done
echo "beside the programs, built and installed: ${beside[*]%%:*}"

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
# architectures; stripped, about 65,000 to 83,000 (x86_64) and 75,000 to
# 88,000 (i686), by build type.
[ "$size" -lt 200000 ] || { echo "FAIL: the stripped DLL is $size bytes; was --strip applied?"; exit 1; }

# A short run of each program where it was put, under Wine, on a display and
# a prefix of this test's own (the prefix is kept for the next run).
if ! command -v wine >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "PASS (not run: no Wine here)"
  exit 0
fi
# shellcheck source=../../scripts/lib/wine_env.sh
source "$here/../../scripts/lib/wine_env.sh"
wine_env_init "$(dirname "$work")/wineprefix"
trap wine_env_stop EXIT
wine_env_start_x "$work"
wine_env_prefix >"$work/prefix.log" || { cat "$work/prefix.log"; echo "FAIL: no Wine prefix"; exit 1; }
wine_env_fresh_server
# What the controller says of the other architecture: a 64-bit one runs the
# helper from x86\; a 32-bit one on a prefix that runs 64-bit programs too
# (64-bit Windows, as it were) says once that 64-bit windows go unwatched.
bridge=off
if [ -n "$build32" ]; then
  bridge=running
elif [ "$own" = pei-i386 ] && [[ $(wine_env_fingerprint) == *"loaders: "*64* ]]; then
  bridge=unavailable
fi
run() { # LOG DIR PROGRAM ARGS...
  local log=$work/$1 dir=$2
  shift 2
  (cd "$dir" && timeout 90 wine "$@") >"$log" 2>&1 || { cat "$log"; echo "FAIL: wine $* in $dir"; exit 1; }
  tr -d '\r' <"$log" | grep -E '^(CONSUMER|WATCHER)' || true
}
run receiver.out "$work/build" receiver.exe
tr -d '\r' <"$work/receiver.out"
run consumer.out "$work/app/bin" consumer.exe
run watcher.out "$work/build" watcher.exe --check $bridge
echo PASS
