#!/usr/bin/env bash
# Runs the demo once on what build/ already holds, and checks what it left:
# the table tirvale-watch.exe printed, one raw record and one .cur file per
# shape, a contact sheet with as many shapes as the tour crossed, and every
# shape shown by the browser viewer, as the X cursor of its display says.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}
out=$build/demo-check
record_tool=$build/host/source/tools/tirvale-record/tirvale-record
windows=10  # the demo's windows, each with a shape of its own
rounds=2

fail() { echo "demo check: FAIL: $*" >&2; exit 1; }

bash "$root/scripts/demo.sh" --no-build --rounds "$rounds" --out "$out" >"$out.log" 2>&1 || {
  cat "$out.log" >&2; fail "the demo failed"; }
cat "$out.log"

# One line per change: ms, flags, hot spot, mask, colour, cbRecord, checksum.
# A Windows console program ends its lines with CR LF.
table=$out/changes.unix.txt
tr -d '\r' <"$out/changes.txt" >"$table"
row='^ *[0-9]+  (M\+C|M|C|-) +[0-9]+,[0-9]+ +([0-9]+x[0-9]+|-) +([0-9]+x[0-9]+x[0-9]+|-) +[0-9]+  0x[0-9A-F]{4}$'
rows=$(grep -cE "$row" "$table" || true)
others=$(grep -vcE "$row|^ +ms +flags|^tirvale-watch: " "$table" || true)
[ "$others" -eq 0 ] || fail "lines of an unknown form in $table"
# Every crossing changes the shape; the tour crosses into each window once a
# round. At its start the watch is told the shape in force too.
[ "$rows" -ge "$windows" ] && [ "$rows" -le $((windows * rounds + 1)) ] ||
  fail "$rows changes for $((windows * rounds)) crossings"
grep -q "^tirvale-watch: $rows changes, $windows shapes written" "$table" || fail "the watch's summary: $(tail -n 1 "$table")"

shopt -s nullglob
tcr=("$out"/shapes/*.tcr)
cur=("$out"/shapes/*.cur)
[ ${#tcr[@]} -eq "$windows" ] || fail "${#tcr[@]} records for $windows shapes"
tcs=("$out"/shapes/*.tcs)
ani=("$out"/shapes/*.ani)
# Each shape's whole form beside its record; the hidden pointer has no
# picture, and the animated cursor's is an .ani of its 4 frames.
[ ${#tcs[@]} -eq "$windows" ] || fail "${#tcs[@]} whole shapes for $windows shapes"
[ ${#ani[@]} -eq 1 ] || fail "${#ani[@]} .ani files for the one animated cursor"
[ ${#cur[@]} -eq $((windows - 2)) ] || fail "${#cur[@]} .cur files for $((windows - 2)) still, visible shapes"
for f in "${tcr[@]}"; do
  "$record_tool" info "$f" >/dev/null || fail "$f does not validate"
  size=$(stat -c %s "$f")
  cb=$(od -An -tu2 -N2 "$f" | tr -d ' ')
  [ "$size" -eq "$cb" ] || fail "$f holds $size bytes, its cbRecord says $cb"
done
for f in "${cur[@]}"; do
  [ "$(od -An -tx1 -N6 "$f" | tr -d ' ')" = 000002000100 ] || fail "$f is not a one-image .cur file"
done

sheet=$out/sheet.png
[ "$(od -An -tx1 -N8 "$sheet" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$sheet is not a PNG"
# The sheet gives every frame of the animated cursor a cell of its own.
grep -q "$((windows + 3)) cursors" "$out.log" || fail "the sheet does not show $((windows + 3)) cursors (4 frames for the animated one)"
# The viewer: one CASE line per whole shape, each exact (its hot spot
# included), the hidden pointer among them, and the demo's own figure.
viewer_log=$out/viewer.log
[ -f "$viewer_log" ] || fail "the demo ran no browser viewer"
exact=$(grep -cE '^CASE .*: exact in [0-9.]+ ms' "$viewer_log" || true)
[ "$exact" -eq "$windows" ] || { grep -E '^CASE' "$viewer_log" >&2; fail "the viewer showed $exact of $windows shapes exactly"; }
grep -qE '^CASE [^ ]+ via=[a-z]+ hidden: exact' "$viewer_log" || fail "the viewer was not shown the hidden pointer"
grep -qE '^SUMMARY '"$windows"' of '"$windows"' shapes exact as sent \([0-9]+ of them the whole shape\), latency median' "$viewer_log" ||
  fail "the viewer's summary: $(grep '^SUMMARY' "$viewer_log")"
grep -qE "^demo: noVNC showed $windows of $windows shapes exact as sent .*, latency median [0-9.]+ ms" "$out.log" ||
  fail "the demo did not end with the viewer's figure"
echo "demo check: $rows changes over $((windows * rounds)) crossings, $windows shapes, sheet $sheet, $exact of $windows shown exactly in noVNC"
