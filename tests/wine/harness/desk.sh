# shellcheck shell=bash
# The desk a scenario lays out: cursor windows at places of their own, and
# test_controller.exe steered through its command file. Sourced by
# wine_harness.sh.

# window NAME CURSOR X Y [OPTIONS...]: a 160x160 window at X,Y with that
# cursor (and more cursor_window options), its own view of the cursor dumped
# to NAME.ref; waits until X shows it.
window_bin=""  # the tree whose cursor_window.exe window() starts; empty: --bin
window() {
  local name=$1 cursor=$2 x=$3 y=$4
  shift 4
  spawn "$name" "${window_bin:+$window_bin/}cursor_window.exe" --cursor "$cursor" --pos "$x,$y" --size 160,160 --title "tv-$name" \
    --dump "$name.ref" --quit-file "$name.quit" "$@"
  wait_for "$name.out" '^READY'
  local i
  for i in $(seq 100); do
    xdotool search --onlyvisible --name "^tv-$name\$" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  fail "window $name never appeared on the X display"
}
# Where each window's middle is.
declare -A mid_x mid_y
place() { # NAME CURSOR COLUMN ROW [CURSOR_WINDOW OPTIONS...]
  local name=$1 cursor=$2 x=$(($3 * 160)) y=$(($4 * 160))
  shift 4
  window "$name" "$cursor" "$x" "$y" "$@"
  mid_x[$name]=$((x + 70))
  mid_y[$name]=$((y + 70))
}

controller() { # NAME ARGS...
  local name=$1
  shift
  spawn "$name" test_controller.exe --name "$name" --dir . "$@"
  # Wine's loader, on a machine loaded by many prefixes at once, was seen to
  # fail a start now and then ("Application could not be started ...
  # ShellExecuteEx failed: Internal error") before any of the program ran:
  # that start is made once more. Anything the program itself says is not.
  local i
  for i in $(seq 400); do
    grep -qE "^READY name=$name" "$name.out" 2>/dev/null && return 0
    if grep -q 'Application could not be started' "$name.out" "$name.err" 2>/dev/null; then
      note "Wine could not start $name; starting it once more"
      wait "$(eval echo "\$pid_$name")" 2>/dev/null || true
      spawn "$name" test_controller.exe --name "$name" --dir . "$@"
      break
    fi
    sleep 0.05
  done
  wait_for "$name.out" "^READY name=$name"
}

# command NAME WORD: hands the controller a command and waits for its answer.
command_to() {
  local name=$1 word=$2 before
  before=$(count "$name.out" "^ACK cmd=$word ")
  printf '%s\n' "$word" >"$name.cmd.part"
  mv "$name.cmd.part" "$name.cmd"
  local i
  for i in $(seq 200); do
    [ "$(count "$name.out" "^ACK cmd=$word ")" -gt "$before" ] && return 0
    sleep 0.05
  done
  fail "$name did not answer '$word'"
}
ack_result() { grep -E "^ACK cmd=$2 " "$1.out" | tail -n1 | sed 's/.*result=//'; }
