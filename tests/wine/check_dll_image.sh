#!/usr/bin/env bash
# Checks the built tirvale.dll as the loader will see it, on either
# architecture:
#   - exactly six exports, by their plain names;
#   - the shared block in a section ShareDat that is initialised data,
#     shared, readable and writable (and nothing else shared);
#   - imports of Windows' own DLLs only, and no C++ exception or RTTI code;
#   - a C caller built against the import library binds to those plain names.
#
#   check_dll_image.sh OBJDUMP tirvale.dll [CALLER.exe]
set -euo pipefail
objdump=$1 dll=$2 caller=${3:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$dll")
sections=$("$objdump" -h "$dll")

# --- exports
expected="TIRVALE_CursorCapture TIRVALE_CursorCreate TIRVALE_Enable TIRVALE_Initialize TIRVALE_Install TIRVALE_Uninstall"
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | xargs)
[ "$names" = "$expected" ] || fail "exports are '$names', expected '$expected'"
addresses=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$headers" | head -n1)
[ $((16#${addresses:-0})) -eq 6 ] || fail "export address table has $((16#${addresses:-0})) entries, expected 6"
echo "exports: $names"

# --- the shared section, by objdump's reading and by the raw header
line=$(grep -A1 -E '^ *[0-9]+ ShareDat ' <<<"$sections" | xargs || true)
[ -n "$line" ] || fail "no ShareDat section"
for flag in CONTENTS ALLOC LOAD DATA SHARED; do
  grep -qw "$flag" <<<"$line" || fail "ShareDat lacks $flag: $line"
done
for flag in READONLY CODE; do
  ! grep -qw "$flag" <<<"$line" || fail "ShareDat is $flag: $line"
done
size=$(awk '{print $3}' <<<"$line")
[ $((16#$size)) -ge $((32768 + 16)) ] || fail "ShareDat holds 0x$size bytes, less than the shared block"
shared_count=$(grep -cw SHARED <<<"$sections" || true)
[ "$shared_count" -eq 1 ] || fail "$shared_count shared sections, expected 1"

# Characteristics of the section header: initialised data (0x40), shared
# (0x10000000), readable (0x40000000), writable (0x80000000), and no more.
u32() { od -An -t u4 -j "$1" -N 4 "$dll" | tr -d ' '; }
u16() { od -An -t u2 -j "$1" -N 2 "$dll" | tr -d ' '; }
pe=$(u32 60)
count=$(u16 $((pe + 6)))
optional=$(u16 $((pe + 20)))
table=$((pe + 24 + optional))
found=""
for ((i = 0; i < count; i++)); do
  entry=$((table + 40 * i))
  name=$(dd if="$dll" bs=1 skip="$entry" count=8 2>/dev/null | tr -d '\0')
  if [ "$name" = ShareDat ]; then
    found=$(printf '0x%08X' "$(u32 $((entry + 36)))")
  fi
done
[ "$found" = 0xD0000040 ] || fail "ShareDat characteristics are ${found:-missing}, expected 0xD0000040"
echo "ShareDat: 0x$size bytes, characteristics $found ($line)"

# g_shared lies in that section, when the image keeps its symbols.
symbols=$("$objdump" -t "$dll" 2>/dev/null || true)
sym=$(grep -E ' _?g_shared$' <<<"$symbols" || true)
if [ -n "$sym" ]; then
  index=$(grep -E '^ *[0-9]+ ShareDat ' <<<"$sections" | awk '{print $1}')
  sec=$(sed -n 's/.*(sec *\([0-9]*\)).*/\1/p' <<<"$sym")
  [ "$sec" = $((index + 1)) ] || fail "g_shared is in section $sec, not in ShareDat"
  if grep -qE '__gxx_personality|_ZTI|__cxa_throw|__cxa_begin_catch' <<<"$symbols"; then
    fail "the DLL carries C++ exception or RTTI code: $(grep -oE '__gxx_personality[^ ]*|_ZTI[^ ]*|__cxa_[a-z_]*' <<<"$symbols" | sort -u | xargs)"
  fi
fi

# --- imports: Windows' own DLLs only
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | xargs)
for d in $imports; do
  case ${d,,} in
    kernel32.dll | user32.dll | gdi32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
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
