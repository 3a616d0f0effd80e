#!/usr/bin/env bash
# Installs a 64-bit build and, into the same prefix, the companion component
# of a 32-bit build, and checks the layout in which the 64-bit side finds its
# 32-bit helper: bin/ holds the 64-bit DLL and watch, bin/x86/ exactly the
# 32-bit DLL under its own name, tirvale32.dll, and tirvale-bridge.exe, and
# nothing of the 64-bit install was overwritten.
#
#   check_companion.sh BUILD64 BUILD32 WORK_DIR OBJDUMP
set -euo pipefail
build64=$1 build32=$2 work=$3 objdump=$4
[ -f "$build32/CMakeCache.txt" ] || { echo "FAIL: no i686 tree at $build32 (scripts/build.sh builds it)"; exit 1; }
rm -rf "$work"
prefix=$work/install
cmake --install "$build64" --prefix "$prefix" >"$work.64.log"
cmake --install "$build32" --prefix "$prefix" --component companion >"$work.32.log"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
format() { "$objdump" -f "$1" 2>/dev/null | sed -n 's/.*file format //p'; }

for f in bin/tirvale.dll bin/tirvale-watch.exe; do
  [ "$(format "$prefix/$f")" = pei-x86-64 ] || fail "$f is '$(format "$prefix/$f")', expected pei-x86-64"
done
[ "$(format "$prefix/lib/tirvale.dll.a" | head -n1)" != pe-i386 ] || fail "the 64-bit import library was overwritten"
extra=$(cd "$prefix/bin/x86" && ls | grep -vxE 'tirvale32\.dll|tirvale-bridge\.exe' | xargs || true)
[ -z "$extra" ] || fail "bin/x86 holds more than the helper and its DLL: $extra"
for f in bin/x86/tirvale32.dll bin/x86/tirvale-bridge.exe; do
  [ "$(format "$prefix/$f")" = pei-i386 ] || fail "$f is '$(format "$prefix/$f")', expected pei-i386"
done
[ "$failures" -eq 0 ] || { cat "$work.32.log"; exit 1; }
(cd "$prefix" && find bin -type f | sort)
echo PASS
