#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts a private X display and
# Wine, opens windows that use different cursors, tours the real pointer
# across them while tirvale-watch.exe reports every change, makes a contact
# sheet of every captured shape, and ends by handing each shape to a VNC
# server (libvncserver, through our RFB parts) whose browser viewer (noVNC in
# a windowed Chromium, on a display of its own) must show it: the X cursor
# there, read through XFIXES, is compared with the shape, no screenshot.
#
#   bash scripts/demo.sh [--rounds N] [--out DIR] [--no-build]
#
# --no-build uses what build/ already holds (the test command does that).
# On Windows, run tirvale-watch.exe directly instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}
rounds=2
out=$build/demo
no_build=0
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-build) no_build=1; shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ "$no_build" = 0 ]; then
  echo "demo: setting up (packages, build)"
  bash "$root/scripts/setup.sh"
  mkdir -p "$build"
  TIRVALE_HOST_TARGETS="tirvale-record viewer_check" TIRVALE_WIN64_TARGETS="tirvale-watch cursor_window" \
    TIRVALE_WIN32_TARGETS="tirvale tirvale-bridge cursor_window" \
    bash "$root/scripts/build.sh" >"$build/demo-build.log" 2>&1 || {
    echo "demo: the build failed; see $build/demo-build.log" >&2; exit 1; }
fi

bin64=$build/win64
bin32=$build/win32
watch_exe=$bin64/source/tirvale/tirvale-watch.exe
window64=$bin64/tests/wine/bin/cursor_window.exe
window32=$bin32/tests/wine/bin/cursor_window.exe
record_tool=$build/host/source/tools/tirvale-record/tirvale-record
for f in "$watch_exe" "$window64" "$window32" "$bin32/source/tirvale/tirvale32.dll" \
         "$bin32/source/tirvale/tirvale-bridge.exe" "$record_tool"; do
  [ -e "$f" ] || { echo "demo: $f was not built" >&2; exit 1; }
done
# The 64-bit watch finds its 32-bit helper and DLL in x86\ beside its own
# DLL, as an install of both builds lays them out.
mkdir -p "$(dirname "$watch_exe")/x86"
cp "$bin32/source/tirvale/tirvale32.dll" "$bin32/source/tirvale/tirvale-bridge.exe" \
  "$(dirname "$watch_exe")/x86/"

build=$(cd "$build" && pwd)
rm -rf "$out"
mkdir -p "$out/shapes"
out=$(cd "$out" && pwd)
# The windows write what they make (the animated cursor's .ani) into the
# folder they start in: the demo's own, not the caller's.
cd "$out"
# shellcheck source=lib/wine_env.sh
source "$root/scripts/lib/wine_env.sh"
wine_env_init "$build/demo-wineprefix" || exit 2
trap wine_env_stop EXIT

# A display of our own, on a number Xvfb picks itself.
wine_env_start_x "$out" || exit 1
echo "demo: X display $DISPLAY"
wine_env_prefix || exit 1
wine_env_fresh_server

# Windows in a grid of 5 x 2, 240 x 360 pixels each, every other one a
# 32-bit program: one watch reports both kinds in one table.
# A 128 x 128 colour cursor and a 4-frame animated one arrive whole (the
# record alone would cut the first and freeze the second).
cursors=(arrow ibeam hand wait ani4 mono32 color32 color96 hidden color128)
w=240; h=360
ready=$out/ready
: >"$ready"
for i in "${!cursors[@]}"; do
  x=$(( (i % 5) * (w + 16) + 8 )); y=$(( (i / 5) * (h + 24) + 16 ))
  window_exe=$window64
  [ $((i % 2)) -eq 1 ] && window_exe=$window32
  wine_env_spawn window_pid "$window_exe" --cursor "${cursors[$i]}" --pos "$x,$y" --size "$w,$h" >>"$ready" 2>&1
done
for _ in $(seq 100); do
  [ "$(grep -c READY "$ready")" -ge ${#cursors[@]} ] && break
  sleep 0.1
done
[ "$(grep -c READY "$ready")" -ge ${#cursors[@]} ] || { echo "demo: the cursor windows did not open" >&2; cat "$ready" >&2; exit 1; }

table=$out/changes.txt
wine_env_spawn watch_pid "$watch_exe" --out 'Z:'"$(echo "$out/shapes" | tr / '\\')" >"$table" 2>&1
for _ in $(seq 100); do grep -q checksum "$table" 2>/dev/null && break; sleep 0.1; done

# The progress line is redrawn in place on a terminal, and left out of a log.
progress() { [ -t 2 ] && printf '\r\033[K%s' "$*" >&2 || true; }
shown=0
show_new_lines() {
  local lines
  lines=$(wc -l <"$table")
  if [ "$lines" -gt "$shown" ]; then
    progress ""
    # A Windows console program ends its lines with CR LF.
    tail -n +$((shown + 1)) "$table" | head -n $((lines - shown)) | tr -d '\r'
    shown=$lines
  fi
}

# The tour: into each window and about inside it, so that its process gets
# several mouse events (the first one may come before it set its cursor).
steps=$(( rounds * ${#cursors[@]} ))
step=0
for r in $(seq "$rounds"); do
  [ -t 2 ] || echo "demo: tour round $r of $rounds"
  for i in "${!cursors[@]}"; do
    step=$((step + 1))
    x=$(( (i % 5) * (w + 16) + 8 + w / 2 )); y=$(( (i / 5) * (h + 24) + 16 + h / 2 ))
    for d in 0 6 12 18; do
      xdotool mousemove $((x + d)) $((y + d))
      sleep 0.06
    done
    sleep 0.15
    show_new_lines
    bits=64; [ $((i % 2)) -eq 1 ] && bits=32
    progress "demo: tour $step/$steps, over ${cursors[$i]} ($bits-bit)"
  done
done
progress ""

# Ctrl-C, as in a terminal: to the watch's process group, since its pid may
# be the loader's launcher, which ignores Ctrl-C. The watch removes its hook
# and prints its summary.
wine_env_signal INT "$watch_pid" || true
for _ in $(seq 100); do kill -0 "$watch_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$watch_pid" 2>/dev/null; then
  echo "demo: the watch did not end on Ctrl-C" >&2
  exit 1
fi
watch_rc=0
wait "$watch_pid" || watch_rc=$?
show_new_lines
[ "$watch_rc" -eq 0 ] || { echo "demo: the watch ended with $watch_rc" >&2; exit 1; }

sheet=$out/sheet.png
"$record_tool" sheet "$out/shapes" "$sheet"
count=$(ls "$out/shapes"/*.tcr 2>/dev/null | wc -l)
echo "demo: $count shapes captured; contact sheet: $sheet"

# The same shapes in a real viewer. Each whole shape (its first frame, for
# the animated one) goes to the server as a server would choose for noVNC:
# one with partial alpha as our VMware cursor of type 1, which carries it
# whole; the rest through SetRfbScreenCursor, or, for those too big for
# libvncserver's one update buffer, as our own rectangle on its connection.
viewer_check=$build/host/tests/viewer/viewer_check
[ -x "$viewer_check" ] || { echo "demo: $viewer_check was not built" >&2; exit 1; }
cases=$out/viewer-cases.txt
{
  echo "wait-viewer 40"
  # noVNC 1.7.0 shows a Cursor rectangle with red and blue exchanged (not
  # the VMware type 1, which is held to its colours as sent).
  echo "viewer-colours swapped"
  for f in "$out"/shapes/*.tcs; do echo "check $(basename "$f" .tcs) $f via=auto"; done
  echo "quit"
} >"$cases"
echo "demo: showing the $count shapes in noVNC (Chromium) through a libvncserver server"
viewer_rc=0
bash "$root/tests/viewer/run_viewer.sh" --check "$viewer_check" --out "$out/viewer" --cases "$cases" \
  >"$out/viewer.log" 2>&1 || viewer_rc=$?
grep -E '^(CASE|SUMMARY|skipped)' "$out/viewer.log" | sed 's/^/demo: viewer: /' || true
if [ "$viewer_rc" -ne 0 ]; then
  echo "demo: the browser viewer did not show every shape (exit $viewer_rc); see $out/viewer.log" >&2
  exit 1
fi
summary=$(grep -m1 '^SUMMARY' "$out/viewer.log")
echo "demo: noVNC showed ${summary#SUMMARY }, read back through XFIXES"
