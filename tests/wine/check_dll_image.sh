#!/usr/bin/env bash
# Checks the built tirvale.dll as the loader will see it, on either
# architecture:
#   - exactly the exports of source/tirvale/exports.txt, by their plain
#     names; tirvale.h declares exactly those, and every export the
#     component looks up by name is one of them;
#   - no section flagged shared (the shared block is a named object of the
#     session), and a version resource;
#   - imports of Windows' own DLLs only, and no C++ exception or RTTI code;
#   - a C caller built against the import library binds to those plain names.
#
#   check_dll_image.sh OBJDUMP tirvale.dll EXPORTS.txt [CALLER.exe]
set -euo pipefail
objdump=$1 dll=$2 list=$3 caller=${4:-}
root=$(cd "$(dirname "$list")/../.." && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$dll")
sections=$("$objdump" -h "$dll")

# --- exports
expected=$(awk '/^TIRVALE_/ {print $1}' "$list" | sort | xargs)
count=$(wc -w <<<"$expected")
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | xargs)
[ "$names" = "$expected" ] || fail "exports are '$names', expected '$expected'"
addresses=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$headers" | head -n1)
[ $((16#${addresses:-0})) -eq "$count" ] || fail "export address table has $((16#${addresses:-0})) entries, expected $count"
echo "exports: $names"

# --- the header and the component hold to the same list
declared=$(grep -oE '^[A-Za-z_ *]*TIRVALE_CALL \*?TIRVALE_[A-Za-z]+\(' "$root/include/tirvale/tirvale.h" |
           grep -oE 'TIRVALE_[A-Za-z]+\($' | tr -d '(' | sort | xargs)
[ "$declared" = "$expected" ] || fail "tirvale.h declares '$declared', expected '$expected'"
for name in $(grep -ohE '"TIRVALE_[A-Za-z]+"' "$root"/source/watch/*.cpp | tr -d '"' | sort -u); do
  grep -qw "$name" <<<"$expected" || fail "the component looks up $name, which the DLL does not export"
done

# --- no shared section: a section flagged shared would be one copy for every
# session and user on the machine. The shared state is a named object of
# the session instead.
shared_count=$(grep -cw SHARED <<<"$sections" || true)
[ "$shared_count" -eq 0 ] || fail "$shared_count shared sections, expected none: $(grep -B1 -w SHARED <<<"$sections" | xargs)"
echo "shared sections: $shared_count"
symbols=$("$objdump" -t "$dll" 2>/dev/null || true)
if grep -qE '__gxx_personality|_ZTI|__cxa_throw|__cxa_begin_catch' <<<"$symbols"; then
  fail "the DLL carries C++ exception or RTTI code: $(grep -oE '__gxx_personality[^ ]*|_ZTI[^ ]*|__cxa_[a-z_]*' <<<"$symbols" | sort -u | xargs)"
fi

# --- the version resource
grep -q '^ *[0-9]* \.rsrc ' <<<"$sections" || fail "no version resource (.rsrc section)"

# --- imports: Windows' own DLLs only
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | xargs)
for d in $imports; do
  case ${d,,} in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *) fail "imports $d, which is not part of Windows" ;;
  esac
done
echo "imports: $imports"

# --- a caller built against the import library
if [ -n "$caller" ]; then
  bound=$("$objdump" -p "$caller" | sed -n '/DLL Name: tirvale.dll/,/^$/p' | awk 'NF >= 3 && $3 ~ /^TIRVALE_/ {print $3}' | sort | xargs)
  [ "$bound" = "$expected" ] || fail "$(basename "$caller") binds '$bound' from tirvale.dll, expected '$expected'"
  echo "$(basename "$caller") binds: $bound"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
