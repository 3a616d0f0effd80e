#!/usr/bin/env bash
# The browser viewer end to end: a display of its own (Xvfb), viewer_check's
# libvncserver server, the viewer page served from a local folder with
# noVNC, a windowed Chromium showing it (a headless one never shows the
# pointer), the pointer moved over the canvas with xdotool, then the cases:
# viewer_check gives the server each shape and holds the X cursor
# (XFIXES) to it.
#
#   run_viewer.sh --check VIEWER_CHECK --out DIR [--cases FILE]
#
# FILE holds viewer_check's commands (cases.txt beside this script unless
# told), paths relative to the source tree. Exit 0 when every case agreed,
# 1 when one did not, 77 (skipped) when Chromium, Node.js or noVNC is not
# installed (bash scripts/setup.sh installs them), 2 for a run that could
# not be set up. Everything it starts is stopped on the way out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
check="" out="" cases=$here/cases.txt
while [ $# -gt 0 ]; do
  case $1 in
    --check) check=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    *) echo "run_viewer: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$check" ] && [ -n "$out" ] && [ -f "$cases" ] || { echo "usage: run_viewer.sh --check VIEWER_CHECK --out DIR [--cases FILE]" >&2; exit 2; }

skip() { echo "skipped: $* (bash scripts/setup.sh installs it)"; exit 77; }
chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || skip "Chromium is not installed"
command -v node >/dev/null || skip "Node.js is not installed"
novnc=$here/node_modules/@novnc/novnc
[ -f "$novnc/core/rfb.js" ] || skip "noVNC is not installed in $here/node_modules"
for tool in Xvfb xdotool setsid; do command -v $tool >/dev/null || skip "$tool is not installed"; done

fail() { echo "run_viewer: FAIL: $*" >&2; exit "${2:-2}"; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/www" "$out/profile"
mkdir -p "$out/www"
cp "$here/page/index.html" "$out/www/"
ln -s "$novnc" "$out/www/novnc"

pids=()
cleanup() {
  exec 3>&- || true
  local p
  for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 40); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -KILL -- "-$p" 2>/dev/null || kill -KILL "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT
# Each in a group of its own (setsid), so that Chromium's helpers go with it.
start() { # LOG PROGRAM ARG...
  local log=$1; shift
  setsid "$@" >"$log" 2>&1 &
  pids+=($!)
}
wait_for() { # FILE PATTERN TENTHS: the first match of PATTERN in FILE
  local i
  for i in $(seq "$3"); do
    grep -m1 -oE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The display: Xvfb picks a free number itself.
rm -f "$out/display"
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.05; done
[ -s "$out/display" ] || fail "Xvfb gave no display: $(cat "$out/xvfb.err")"
export DISPLAY=":$(head -n1 "$out/display")"

start "$out/http.log" node "$here/serve.mjs" "$out/www"
http=$(wait_for "$out/http.log" 'port=[0-9]+' 100) || fail "the page server did not start: $(cat "$out/http.log")"
http=${http#port=}

# The cases come on a pipe, so that the pointer is over the canvas before
# the first one.
rm -f "$out/commands"
mkfifo "$out/commands"
(cd "$root" && exec setsid "$check" --seconds 100 <"$out/commands" >"$out/check.log" 2>&1) &
check_pid=$!
pids+=("$check_pid")
exec 3>"$out/commands"
port=$(wait_for "$out/check.log" 'port=[0-9]+' 100) || fail "viewer_check did not listen: $(cat "$out/check.log")"
port=${port#port=}

flags=(--no-first-run --no-default-browser-check --disable-gpu --disable-quic --disable-background-networking
       --disable-component-update --disable-sync --disable-extensions --disable-dev-shm-usage
       --password-store=basic --ozone-platform=x11 --user-data-dir="$out/profile"
       --window-position=0,0 --window-size=1280,800)
# As root Chromium will not start without this; anyone else keeps the sandbox.
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
start "$out/chromium.log" "$chromium" "${flags[@]}" --app="http://127.0.0.1:$http/index.html?port=$port"

# The page's window, then the pointer into the middle of the canvas, where
# noVNC's CSS cursor applies, with a few steps so that the page sees motion.
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name 'tirvale viewer' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no Chromium window with the viewer page; its log: $(tail -n 5 "$out/chromium.log")"
for d in 0 4 8 12; do xdotool mousemove $((640 + d)) $((400 + d)); sleep 0.05; done

grep -vE '^\s*(#|$)' "$cases" >&3
exec 3>&-
rc=0
for _ in $(seq 1200); do kill -0 "$check_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$check_pid" 2>/dev/null; then
  cat "$out/check.log"
  fail "viewer_check did not end within 120 s"
fi
wait "$check_pid" || rc=$?
cat "$out/check.log"
title=$(xdotool getwindowname "$window" 2>/dev/null || true)
echo "run_viewer: page: ${title:-gone}"
[ "$rc" -eq 0 ] || echo "run_viewer: FAIL: viewer_check ended with $rc; logs in $out" >&2
exit "$rc"
