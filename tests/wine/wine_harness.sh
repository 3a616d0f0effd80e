#!/usr/bin/env bash
# End-to-end scenarios for tirvale.dll under Wine, with the real X pointer.
#
#   wine_harness.sh --bin DIR --prefix DIR --work DIR [--watch EXE] [--bin32 DIR]
#                   [--xcursor EXE] SCENARIO
#
# SCENARIO is one of scenarios.txt, the list CTest takes its tests from too.
# --bin32 names the i686 tree's test programs (with its tirvale.dll and
# tirvale-bridge.exe), for the scenarios of a 64-bit controller over 32-bit
# and 64-bit windows alike. --xcursor names the host program that reads the
# X server's cursor image, the truth of the faithfulness scenario.
#
# Each scenario gets its own Xvfb (on a display it picks itself) and a fresh
# wineserver on the one private prefix, which `prefix` creates once. It
# starts windows with chosen cursors (cursor_window.exe) and a controlling
# application (test_controller.exe), moves the pointer with xdotool (or, where
# its line in scenarios.txt sets TIRVALE_POINTER=sendinput, with SendInput
# from inside Windows, as on a real Windows machine) and reads what the
# controller saw. Whatever happens, every process started here is
# stopped on the way out: the ones it started by pid (each Wine program by
# its process group, which holds the program behind the loader's launcher),
# Wine's by `wineserver -k` on this prefix, then Xvfb. The display and the
# prefix come from scripts/lib/wine_env.sh, as for the demo and the
# benchmark.
set -euo pipefail

bin="" prefix="" work="" watch="" bin32="" xcursor=""
while [ $# -gt 1 ]; do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --watch) watch=$2; shift 2 ;;
    --bin32) bin32=$2; shift 2 ;;
    --xcursor) xcursor=$2; shift 2 ;;
    *) break ;;
  esac
done
scenario=${1:?usage: wine_harness.sh --bin DIR --prefix DIR --work DIR SCENARIO}
[ -n "$bin" ] && [ -n "$prefix" ] && [ -n "$work" ] || { echo "harness: --bin, --prefix and --work are needed" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "harness: xdotool is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/wine_env.sh
source "$here/../../scripts/lib/wine_env.sh"
wine_env_init "$prefix" || exit 2

pids=()      # every other process started here (xdotool tours)

stop_all() {
  local rc=$?
  trap - EXIT INT TERM
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wine_env_stop
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ $rc -ne 0 ]; then
    echo "== $scenario failed; files in $dir" >&2
    for f in "$dir"/*.out "$dir"/*.err; do
      [ -s "$f" ] || continue
      echo "-- $(basename "$f")" >&2
      tail -n 40 "$f" >&2
    done
  fi
  exit $rc
}
trap stop_all EXIT
trap 'exit 130' INT TERM

dir=$work/$scenario
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "$*"; }

start_x() { wine_env_start_x . "$@" || fail "no X display"; }  # [DEPTH]
start_wine() { wine_env_fresh_server; }

# spawn NAME PROGRAM ARGS...: runs a test program (of --bin, unless its path
# is absolute) in the background, output
# in NAME.out and NAME.err; its pid in pid_NAME. For a 64-bit program that
# pid is the loader's launcher: wait and kill -0 work on it as on the
# program, a signal meant for the program goes through wine_env_signal.
spawn() {
  local name=$1 program=$2
  shift 2
  case $program in /*) ;; *) program=$bin/$program ;; esac
  wine_env_spawn "pid_$name" "$program" "$@" >"$name.out" 2>"$name.err"
}

# wait_for FILE PATTERN [SECONDS]: until a line of FILE matches.
wait_for() {
  local file=$1 pattern=$2 seconds=${3:-20} i
  for i in $(seq $((seconds * 20))); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line /$pattern/ in $file after ${seconds}s"
}

# count FILE PATTERN: matching lines so far (0 before the file exists).
count() {
  local n
  n=$(grep -cE "$2" "$1" 2>/dev/null || true)
  echo "${n:-0}"
}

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

# pointer STEP...: moves the pointer, taking xdotool's steps (mousemove X Y,
# sleep S): by xdotool from outside, or, with TIRVALE_POINTER=sendinput, by
# pointer_driver.exe with SendInput from inside Windows, as a scenario would
# move it on a real Windows machine. Keys stay with xdotool.
pointer() {
  if [ "${TIRVALE_POINTER:-xdotool}" = sendinput ]; then
    wine "$bin/pointer_driver.exe" "$@" >>pointer.err 2>&1 || fail "pointer_driver $*: $(tail -n 1 pointer.err)"
  else
    xdotool "$@"
  fi
}

# The pointer enters a window and moves a little there: three motion events,
# so that the target's thread has answered WM_SETCURSOR at least once before
# the last of them (the first event a process gets can find no cursor yet).
visit() {
  local x=${mid_x[$1]} y=${mid_y[$1]}
  pointer mousemove "$x" "$y" sleep 0.03 mousemove $((x + 3)) $((y + 2)) sleep 0.03 mousemove $((x + 6)) $((y + 4))
}
# One more event inside a window: a point the pointer has not just been at.
nudges=0
nudge() {
  local x=${mid_x[$1]} y=${mid_y[$1]}
  nudges=$((nudges + 1))
  pointer mousemove $((x + 9 + nudges % 7)) $((y + 6 + nudges % 5))
}
park() { pointer mousemove 1200 760; }  # no window there

# Notifications so far: a test_controller's NOTIFY lines, or the JSON
# objects of tirvale-watch --json.
notes() { count "$1.out" '^(NOTIFY |\{"ms")'; }

# expect_after NAME EXPECTED ACTION...: runs the action, then waits for the
# controller to have EXPECTED more notifications and makes sure no further
# one follows; the count it saw is left in $seen.
settle=0.4
expect_after() {
  local name=$1 expected=$2
  shift 2
  local before now target i
  before=$(notes "$name")
  target=$((before + expected))
  "$@"
  for i in $(seq 100); do
    now=$(notes "$name")
    [ "$now" -ge "$target" ] && break
    sleep 0.03
  done
  sleep "$settle"
  now=$(notes "$name")
  seen=$((now - before))
  [ "$seen" -eq "$expected" ] || fail "$* brought $seen notifications to $name, expected $expected"
}

last_record() { grep -E '^NOTIFY ' "$1.out" | tail -n1 | sed 's/.*file=//'; }
last_shape() { grep -E '^SHAPE ' "$1.out" | tail -n1; }
# The controller's last record is the shape of window NAME (its .ref).
settled_on_record() { # CONTROLLER NAME CASE
  local rec
  rec=$(last_record "$1" | tr -d '\r')
  [ -n "$rec" ] || fail "$3: no report at all"
  wine "$bin/record_probe.exe" match "$2.ref" "$rec" >probe.out 2>probe.err ||
    fail "$3: the last report ($rec) is not the shape of $2: $(grep -h FAIL probe.out probe.err | head -n 3)"
}

check_notify_params() {
  local bad
  bad=$(grep -E '^NOTIFY ' "$1.out" | grep -vE 'wparam=0 lparam=0 ' || true)
  [ -z "$bad" ] || fail "notification with parameters other than 0: $bad"
  bad=$(grep -E '^NOTIFY ' "$1.out" | grep -v 'same_address=1' || true)
  [ -z "$bad" ] || fail "TIRVALE_CursorCapture moved: $bad"
}

probe() { # ARGS...: record_probe in the foreground, its output shown
  wine "$bin/record_probe.exe" "$@" >probe.out 2>probe.err || { cat probe.out probe.err; fail "record_probe $1 failed"; }
  cat probe.out
}

# ---------------------------------------------------------------------------

scenario_prefix() {
  start_x
  local t0=$SECONDS
  wine_env_prefix || fail "no Wine prefix"
  note "prefix ready in $((SECONDS - t0))s: $prefix ($(cat "$prefix/.tirvale-prefix"))"
}

# Windows in a row, each with another cursor, and a tour across them.
scenario_crossings() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place hand hand 2 0
  place wait wait 3 0
  place mono32 mono32 4 0
  place color32 color32 5 0
  place color96 color96 6 0
  place hidden hidden 7 0
  place arrow2 arrow 0 1
  place ani4 ani4 1 1
  park
  controller ctl

  # Each step: the window entered and how many notifications it must bring.
  local tour=(arrow 1 ibeam 1 hand 1 wait 1 mono32 1 color32 1 color96 1 ani4 1 arrow 1
              arrow2 0 arrow 0 hidden 1 hidden 0 arrow2 1 mono32 1 color96 1 ibeam 1 hidden 1 color32 1 ani4 1)
  local i from=none pairs=() roundtrips=() crossings=0 total=0
  declare -A checked=()
  for ((i = 0; i < ${#tour[@]}; i += 2)); do
    local to=${tour[i]} want=${tour[i + 1]}
    expect_after ctl "$want" visit "$to"
    note "crossing $from -> $to: $seen notification(s), expected $want"
    crossings=$((crossings + 1))
    total=$((total + seen))
    if [ "$want" -eq 1 ]; then
      local rec
      rec=$(last_record ctl)
      pairs+=("$to.ref" "$rec")
      if [ -z "${checked[$to]:-}" ]; then
        roundtrips+=("$rec")
        checked[$to]=1
      fi
      # The whole shape beside the record: valid, a 96x96 colour cursor
      # uncut, and every frame of the animated one with its rate.
      local shape
      shape=$(last_shape ctl)
      case $to in
        color96) want_shape=' status=0 .* frames=1 steps=1 flags=0 frame0=96x96 colour0=36864 ' ;;
        ani4) want_shape=' status=0 .* frames=4 steps=4 flags=1 frame0=32x32 colour0=4096 rates=15,15$' ;;
        hidden) want_shape=' status=0 cb=32 frames=0 steps=0 flags=0 ' ;;
        *) want_shape=' status=0 .* frames=1 steps=1 flags=0 ' ;;
      esac
      grep -qE "$want_shape" <<<"$shape" || fail "whole shape over $to: $shape"
      if [ "$to" = hidden ]; then
        # Reported once, as a record with neither flag.
        grep -E '^NOTIFY ' ctl.out | tail -n1 | grep -q ' cb=22 flags=0 ' ||
          fail "hidden pointer record: $(grep -E '^NOTIFY ' ctl.out | tail -n1)"
      fi
    fi
    if [ "$to" = hidden ]; then
      # More events with no cursor: still nothing.
      expect_after ctl 0 nudge hidden
    fi
    from=$to
  done
  [ "$(notes ctl)" -eq "$total" ] || fail "notifications arrived outside the crossings"
  check_notify_params ctl
  note "$total notifications over $crossings crossings"

  probe match "${pairs[@]}"
  probe roundtrip "${roundtrips[@]}"
}

# Nothing while disarmed; the pending change comes with the next mouse event
# after TIRVALE_Enable, and the record stays as reported meanwhile.
scenario_disarmed() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place hand hand 2 0
  place mono32 mono32 3 0
  park
  controller ctl --rearm manual

  expect_after ctl 1 visit arrow
  local first
  first=$(last_record ctl)
  expect_after ctl 0 visit ibeam
  expect_after ctl 0 visit hand
  expect_after ctl 0 visit mono32
  command_to ctl snapshot
  cmp -s ctl-snapshot.bin "$first" || fail "the record changed while disarmed"
  # Re-armed with the pointer at rest: Enable asks the window under the
  # pointer to look again, and the change made while disarmed is reported
  # without another mouse event.
  expect_after ctl 1 command_to ctl enable
  expect_after ctl 0 nudge mono32
  note "the change made while disarmed came with TIRVALE_Enable, the pointer at rest"
  check_notify_params ctl
  probe match arrow.ref "$first" mono32.ref "$(last_record ctl)"
}

# One hook however often Install is called; Uninstall elsewhere does nothing.
scenario_install_rules() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  controller ctl --install-twice
  grep -q 'same_address=1' ctl.out || fail "TIRVALE_CursorCapture gave different addresses"
  [ "$(count ctl.out '^INSTALL result=1$')" -eq 2 ] || fail "TIRVALE_Install did not return 1 twice"

  expect_after ctl 1 visit arrow
  probe uninstall
  expect_after ctl 1 visit ibeam
  note "TIRVALE_Uninstall in a process that never installed returned 1 and left the hook"
  command_to ctl uninstall
  [ "$(ack_result ctl uninstall)" = 1 ] || fail "TIRVALE_Uninstall did not return 1"
  expect_after ctl 0 visit arrow
  note "one TIRVALE_Uninstall after two installs left no hook"
  command_to ctl uninstall
  [ "$(ack_result ctl uninstall)" = 1 ] || fail "a second TIRVALE_Uninstall did not return 1"
  command_to ctl install
  [ "$(ack_result ctl install)" = 1 ] || fail "TIRVALE_Install after uninstall did not return 1"
  # The last shape reported was the I-beam: the arrow, unseen while no hook
  # ran, is a change.
  expect_after ctl 1 nudge arrow
  check_notify_params ctl

  # The C caller installs and uninstalls a hook of its own and makes a cursor.
  wine "$bin/c_caller.exe" >c_caller.out 2>&1 || { cat c_caller.out; fail "c_caller failed"; }
  cat c_caller.out
}

# Two installing processes: both hooks notify the one window; the one that
# exits without uninstalling loses its hook at process detach.
scenario_second_installer() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place hand hand 2 0
  place wait wait 3 0
  park
  controller a
  controller b --no-init
  [ "$(count b.out '^INSTALL result=1$')" -eq 1 ] || fail "the second process got no hook"

  expect_after a 1 visit arrow
  command_to a uninstall
  expect_after a 1 visit ibeam
  note "with its own hook removed, the controller still hears of changes through the second process's hook"
  [ "$(notes b)" -eq 0 ] || fail "the second process got notifications meant for the first"
  command_to b exit
  wait_for b.out '^EXIT '
  wait "$pid_b" || true
  # At process exit the DLL calls nothing (other threads may have stopped
  # anywhere); Windows removes a dead thread's hooks itself.
  local before
  before=$(notes a)
  visit hand
  sleep "$settle"
  if [ "$(notes a)" -gt "$before" ]; then
    note "OBSERVED: under this Wine the hook of a process that exited without TIRVALE_Uninstall still runs"
  else
    note "the second process exited without TIRVALE_Uninstall: its hook went with it"
  fi
  kill -0 "$pid_hand" 2>/dev/null || fail "a target process died"
  command_to a install
  expect_after a 1 visit wait
  check_notify_params a
}

# What a process killed while it holds a hook leaves behind under this Wine:
# TerminateProcess (no process detach) or a Unix SIGKILL. Observed and
# reported; what must hold is that everything else keeps working.
killed_installer() { # terminate | sigkill
  local how=$1
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place hand hand 2 0
  park
  controller a
  command_to a uninstall
  controller b --no-init
  expect_after a 1 visit arrow
  note "the second process's hook notifies the first one's window"

  if [ "$how" = terminate ]; then
    command_to b terminate
  else
    wine_env_signal KILL "$pid_b"
  fi
  wait "$pid_b" 2>/dev/null || true
  local before after
  before=$(notes a)
  visit ibeam
  sleep 1
  after=$(notes a)
  if [ "$after" -gt "$before" ]; then
    note "OBSERVED ($how): the killed process's hook still runs under this Wine: $((after - before)) notification(s) after its death"
  else
    note "OBSERVED ($how): the killed process's hook is gone"
  fi

  for w in arrow ibeam hand; do
    local p="pid_$w"
    kill -0 "${!p}" 2>/dev/null || fail "target $w died"
  done
  command_to a install
  [ "$(ack_result a install)" = 1 ] || fail "TIRVALE_Install after the kill did not return 1"
  expect_after a 1 visit hand
  check_notify_params a
}
scenario_killed_installer() { killed_installer terminate; }
scenario_sigkilled_installer() { killed_installer sigkill; }

# The block outlives a controller for as long as some process has the DLL
# loaded: record, checksum and armed state, all but window and message.
scenario_shared_state() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  controller holder --no-init --no-install

  controller c1
  expect_after c1 1 visit arrow
  local arrow_rec
  arrow_rec=$(last_record c1)
  command_to c1 quit
  wait "$pid_c1" || true

  controller c2 --rearm manual
  grep -q "initial_cb=$(stat -c %s "$arrow_rec")\$" c2.out || fail "the record did not survive: $(grep START c2.out)"
  cmp -s c2-initial.bin "$arrow_rec" || fail "the record that the next controller found differs"
  note "a new controller found the previous one's record"
  expect_after c2 1 nudge arrow
  note "a new controller is told the shape in force, though the previous one was told it already"
  command_to c2 enable
  expect_after c2 0 nudge arrow
  note "the checksum survived: the same shape is not reported twice to one controller"
  expect_after c2 1 visit ibeam
  command_to c2 quit  # still disarmed
  wait "$pid_c2" || true

  controller c3
  expect_after c3 0 visit arrow
  note "the disarmed state survived"
  # The visit while disarmed left a look owed: Enable has the arrow looked at
  # again, and the new controller is told the shape in force.
  expect_after c3 1 command_to c3 enable
  expect_after c3 0 nudge arrow
  command_to c3 quit
  wait "$pid_c3" || true

  # Now the DLL stays loaded only where the hook brought it and in the
  # holder. Once none of them is left, a new load maps the section afresh.
  command_to holder exit
  wait "$pid_holder" || true
  controller c4 --no-install
  note "OBSERVED: with only hook-loaded copies left, a new controller found initial_cb=$(sed -n 's/.*initial_cb=//p' c4.out)"
  command_to c4 exit
  wait "$pid_c4" || true
  touch arrow.quit ibeam.quit
  wait "$pid_arrow" || true
  wait "$pid_ibeam" || true
  controller c5 --no-install
  local cb
  cb=$(sed -n 's/.*initial_cb=//p' c5.out)
  [ "$cb" = 0 ] || fail "with no process holding the DLL the section should start afresh, found initial_cb=$cb"
  note "with no process left holding the DLL, the next one started from a fresh section"
}

scenario_bad_records() {
  start_x
  start_wine
  probe bad
}

scenario_setdibits() {
  start_x
  start_wine
  probe setdibits
}

# tour_in_background ROUNDS NAME...: from one xdotool process, ROUNDS times
# into each named window in turn, two motion events in each; its pid in
# $tour_pid.
tour_in_background() {
  local rounds=$1 r w x y
  shift
  local args=()
  for ((r = 0; r < rounds; r++)); do
    for w in "$@"; do
      x=$((mid_x[$w] + r % 20)) y=$((mid_y[$w] + r % 13))
      args+=(mousemove "$x" "$y" sleep 0.005 mousemove $((x + 3)) $((y + 2)) sleep 0.005)
    done
  done
  xdotool "${args[@]}" >tour.out 2>&1 &
  pids+=($!)
  tour_pid=$!
}

alive() { # NAME...: each target process is still running
  local w p
  for w in "$@"; do
    p="pid_$w"
    kill -0 "${!p}" 2>/dev/null || fail "target $w died"
  done
}

# Windows with eight different cursors and fast tours of some hundreds of
# crossings, the controller re-arming at once.
# Fewer notifications than crossings is expected (a crossing made while the
# controller has not re-armed yet goes unreported); more is not. Every
# record must be one of the cursors, whole, and never the one before it.
scenario_stress() {
  start_x
  start_wine
  local names=(arrow ibeam hand wait mono32 color32 color96 hidden) i
  for i in "${!names[@]}"; do place "${names[i]}" "${names[i]}" "$i" 0; done
  park
  controller ctl

  # Three paces: 4 ms between motion events, 1 ms, and none at all (as fast
  # as xdotool sends them); 200 crossings each, one xdotool process each.
  RANDOM=5
  local per_phase=200 crossings=0 from=-1 to n x y gap got before total_t0=$SECONDS phases=""
  for gap in 0.004 0.001 0; do
    local args=()
    for ((n = 0; n < per_phase; n++)); do
      to=$((RANDOM % ${#names[@]}))
      [ "$to" -eq "$from" ] && to=$(((to + 1) % ${#names[@]}))
      x=$((mid_x[${names[to]}] - 50 + RANDOM % 100)) y=$((mid_y[${names[to]}] - 50 + RANDOM % 100))
      args+=(mousemove "$x" "$y" sleep "$gap" mousemove $((x + 3)) $((y + 2)) sleep "$gap")
      from=$to
    done
    before=$(notes ctl)
    xdotool "${args[@]}" || fail "the pointer tour failed"
    sleep 0.3
    crossings=$((crossings + per_phase))
    phases+=" gap=${gap}s:$(($(notes ctl) - before))/$per_phase"
  done
  park
  sleep 0.5
  got=$(notes ctl)
  note "STRESS $got notifications over $crossings crossings in $((SECONDS - total_t0))s" \
    "(ratio $(awk -v a="$got" -v b="$crossings" 'BEGIN { printf "%.2f", a / b }'));$phases"
  [ "$got" -le $((crossings + 2)) ] || fail "$got notifications for $crossings crossings"
  [ "$got" -ge $((crossings / 20)) ] || fail "only $got notifications for $crossings crossings"
  alive "${names[@]}"
  check_notify_params ctl

  local refs=() recs=()
  for i in "${names[@]}"; do refs+=("$i.ref"); done
  mapfile -t recs < <(grep -E '^NOTIFY ' ctl.out | sed 's/.*file=//')
  wine "$bin/record_probe.exe" classify "${refs[@]}" -- "${recs[@]}" >classify.out 2>classify.err ||
    { grep -E '^(FAIL|CLASSIFY)' classify.out; cat classify.err; fail "a notified record is not one of the cursors"; }
  tail -n1 classify.out

  # The hook is still there and re-arming still works: each of the last
  # crossings, made at leisure, brings its notification.
  local last
  last=$(tail -n2 classify.out | head -n1 | awk '{ print $3 }')
  last=${last%.ref}
  local final=0
  for i in arrow ibeam hand wait; do
    [ "$i" = "$last" ] && continue
    expect_after ctl 1 visit "$i"
    final=$((final + 1))
    [ "$final" -eq 3 ] && break
  done
  note "after the tour (last reported: $last), $final slow crossings brought one notification each"
}

# A target process killed while the pointer crosses in and out of it: by
# TerminateProcess (taskkill /f) or by a Unix SIGKILL. It may die inside a
# capture, holding the capture lock; the lock is then taken over when it
# goes stale, and the other processes go on reporting.
killed_target() { # terminate | sigkill
  local how=$1
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place hand hand 2 0
  place victim wait 3 0
  park
  controller ctl
  expect_after ctl 1 visit victim
  expect_after ctl 1 visit arrow

  tour_in_background 100 victim arrow
  sleep 0.7
  local before
  before=$(notes ctl)
  if [ "$how" = terminate ]; then
    local winpid
    winpid=$(sed -n 's/^READY pid=\([0-9]*\) .*/\1/p' victim.out)
    [ -n "$winpid" ] || fail "no pid in victim.out"
    wine taskkill /f /pid "$winpid" >taskkill.out 2>&1 || { cat taskkill.out; fail "taskkill failed"; }
  else
    wine_env_signal KILL "$pid_victim"
  fi
  wait "$pid_victim" 2>/dev/null || true
  wait "$tour_pid" || fail "the pointer tour failed"
  note "victim killed ($how) with the pointer moving over it, after $before notifications"
  [ "$before" -gt 2 ] || fail "the tour brought no notifications before the kill"
  alive arrow ibeam hand
  park
  sleep "$settle"
  expect_after ctl 1 visit ibeam
  expect_after ctl 1 visit hand
  expect_after ctl 1 visit arrow
  note "the other processes went on reporting"
  check_notify_params ctl
}
scenario_killed_target() { killed_target terminate; }
scenario_sigkilled_target() { killed_target sigkill; }

# The only installing process, which is the controller too, killed while
# notifications are coming in. The targets keep running and taking input, and
# a new controller installs and hears of every change. What the dead
# process's hook does under this Wine is observed and reported.
killed_controller() { # terminate | sigkill
  local how=$1
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place hand hand 2 0
  place wait wait 3 0
  park
  controller ctl
  expect_after ctl 1 visit arrow

  tour_in_background 100 ibeam hand
  sleep 0.7
  if [ "$how" = terminate ]; then
    command_to ctl terminate
  else
    wine_env_signal KILL "$pid_ctl"
  fi
  wait "$pid_ctl" 2>/dev/null || true
  note "controller killed ($how) after $(notes ctl) notifications"
  wait "$tour_pid" || fail "the pointer tour failed"
  alive arrow ibeam hand wait

  controller c2 --no-install
  command_to c2 enable
  visit wait
  sleep 1
  if [ "$(notes c2)" -gt 0 ]; then
    note "OBSERVED ($how): the dead controller's hook still runs under this Wine and notified the new controller"
  else
    note "OBSERVED ($how): the dead controller's hook is gone"
  fi
  command_to c2 install
  [ "$(ack_result c2 install)" = 1 ] || fail "TIRVALE_Install in the new controller did not return 1"
  expect_after c2 1 visit arrow
  expect_after c2 1 visit wait
  expect_after c2 1 visit ibeam
  note "a new controller installed and heard of each change once"
  alive arrow ibeam hand wait
  check_notify_params c2
}
# A process that dies inside a capture leaves the capture lock taken. No
# capture runs while the lock is fresh; once it is stale the next one takes
# it over and reports the change that waited meanwhile.
scenario_died_in_capture() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  controller ctl
  expect_after ctl 1 visit arrow
  park
  sleep "$settle"

  wine "$bin/block_probe.exe" die-holding-lock >lock.out 2>lock.err || true
  grep -qE '^LOCK tick=[0-9]+ was=0$' lock.out || fail "the lock was not taken: $(cat lock.out lock.err)"
  local locked before i tick age
  locked=$(sed -n 's/^LOCK tick=\([0-9]*\) .*/\1/p' lock.out)
  before=$(notes ctl)
  visit ibeam
  for i in $(seq 30); do
    nudge ibeam
    sleep 0.03
  done
  sleep "$settle"
  seen=$(($(notes ctl) - before))
  [ "$seen" -eq 1 ] || fail "the change waiting behind a dead capture brought $seen notifications, expected 1"
  tick=$(grep -E '^NOTIFY ' ctl.out | tail -n1 | sed 's/.* tick=\([0-9]*\) .*/\1/')
  age=$((tick - locked))
  [ "$age" -ge 499 ] || fail "a capture ran ${age} ms after the lock was taken, before it went stale"
  note "the lock left by a process that died inside a capture was taken over; notified ${age} ms after it was taken"
  alive arrow ibeam
  expect_after ctl 1 visit arrow
  check_notify_params ctl
  probe match ibeam.ref "$(grep -E '^NOTIFY ' ctl.out | tail -n2 | head -n1 | sed 's/.*file=//')"
}

scenario_killed_controller() { killed_controller terminate; }
scenario_sigkilled_controller() { killed_controller sigkill; }

# interrupt_watch PID: Ctrl-C to a watch, which must end with status 0.
interrupt_watch() {
  local pid=$1 i rc=0
  wine_env_signal INT "$pid" || fail "no process group $pid"
  for i in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && fail "the watch did not end on Ctrl-C"
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "the watch ended with $rc after Ctrl-C: $(cat watch.err)"
}

# tirvale-watch stopped as a user stops it, by Ctrl-C in its terminal (a
# SIGINT to its process group): it must end normally and print its summary,
# however the loader started it. A SIGINT to the launcher's pid
# alone would never reach a 64-bit watch started by the 32-bit loader.
scenario_watch_interrupted() {
  [ -n "$watch" ] || fail "--watch is needed"
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  local pid_watch row='^ *[0-9]+  (M\+C|M|C|-) ' rows i
  wine_env_spawn pid_watch "$watch" --no-bridge >watch.out 2>watch.err
  wait_for watch.out 'checksum'
  visit arrow
  wait_for watch.out "$row"
  visit ibeam
  for i in $(seq 100); do
    [ "$(count watch.out "$row")" -ge 2 ] && break
    sleep 0.05
  done
  sleep "$settle"
  rows=$(count watch.out "$row")
  interrupt_watch "$pid_watch"
  # A Windows console program ends its lines with CR LF.
  tr -d '\r' <watch.out | grep -qE "^tirvale-watch: $rows changes?\$" ||
    fail "no summary for $rows changes: $(tail -n 1 watch.out)"
  note "the watch ended on Ctrl-C with its summary for $rows changes"
}

# tirvale-watch -o into a folder that already holds captures (an earlier
# run's): each new shape goes to a number not yet taken, and the files that
# were there stay as they were.
scenario_watch_keeps_earlier_captures() {
  [ -n "$watch" ] || fail "--watch is needed"
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  mkdir -p shapes
  printf 'earlier record' >shapes/000.tcr
  printf 'earlier cursor' >shapes/000.cur
  printf 'earlier record' >shapes/002.tcr
  local pid_watch i tcrs
  wine_env_spawn pid_watch "$watch" --no-bridge --json -o shapes >watch.out 2>watch.err
  sleep 1
  visit ibeam
  wait_for watch.out '"tcr":"shapes'
  visit arrow
  for i in $(seq 100); do
    [ "$(count watch.out '^\{"ms"')" -ge 2 ] && break
    sleep 0.05
  done
  sleep "$settle"
  interrupt_watch "$pid_watch"
  for f in 000.tcr 002.tcr; do
    [ "$(cat "shapes/$f")" = 'earlier record' ] || fail "the earlier shapes/$f was replaced"
  done
  [ "$(cat shapes/000.cur)" = 'earlier cursor' ] || fail "the earlier shapes/000.cur was replaced"
  tcrs=$(grep -oE '"tcr":"[^"]*"' watch.out | sort -u | tr '\n' ' ')
  echo "$tcrs" | grep -qE '(000|002)\.tcr' && fail "a new shape was named as an earlier one: $tcrs"
  [ "$(ls shapes/*.tcr | wc -l)" -ge 4 ] || fail "the new shapes were not all written: $(ls shapes) $tcrs"
  note "earlier captures kept; new shapes in $tcrs"
}

# A controller that starts on a block an earlier one left disarmed hears
# nothing until it calls TIRVALE_Enable once; tirvale-watch does. The first controller
# takes a notification and quits before it re-arms (as a Ctrl-C with a
# notification in its queue does); another process keeps the block open;
# the watch then tours two windows and must print their changes.
scenario_watch_on_disarmed_block() {
  [ -n "$watch" ] || fail "--watch is needed"
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  controller hold --no-init --no-install
  command_to hold snapshot
  controller ctl --rearm manual
  expect_after ctl 1 visit ibeam
  command_to ctl quit
  wait "$pid_ctl" 2>/dev/null || true
  local pid_watch row='^ *[0-9]+  (M\+C|M|C|-) ' i
  wine_env_spawn pid_watch "$watch" --no-bridge -t 8 >watch.out 2>watch.err
  wait_for watch.out 'checksum'
  visit arrow
  sleep "$settle"
  visit ibeam
  sleep "$settle"
  visit arrow
  for i in $(seq 40); do
    [ "$(count watch.out "$row")" -ge 1 ] && break
    sleep 0.05
  done
  wine_env_signal INT "$pid_watch" || true
  wait "$pid_watch" 2>/dev/null || true
  [ "$(count watch.out "$row")" -ge 1 ] ||
    fail "tirvale-watch on a block left disarmed printed no change for three crossings: $(tr -d '\r' <watch.out | tail -n 1)"
  note "the watch heard of changes on a block an earlier controller left disarmed"
}

# A DLL whose path is longer than MAX_PATH: the watch must find the helper's
# folder beside it all the same, and never start a tirvale-bridge.exe that
# someone planted under x86\\ of the current directory.
scenario_planted_helper() {
  [ -n "$watch" ] || fail "--watch is needed"
  start_x
  start_wine
  local long=$PWD/dll i
  for i in 1 2 3 4 5; do long=$long/folder-$i-of-a-path-longer-than-max-path-xxxxxxxxxx; done
  mkdir -p "$long" x86
  cp "$bin/tirvale.dll" "$long/"
  local dll
  dll=$(winpath "$long/tirvale.dll")
  [ "${#dll}" -gt 260 ] || fail "the path is only ${#dll} characters"
  # The planted helper would print its START line into the watch's stderr.
  cp "$bin/test_controller.exe" x86/tirvale-bridge.exe
  cp "$bin/tirvale.dll" x86/tirvale32.dll
  local pid_watch rc=0
  # Wine's SetWindowsHookEx refuses a module whose path is MAX_PATH or
  # longer (error 87), so there the watch ends at its install, which comes
  # after the helper was looked for; elsewhere it runs until interrupted.
  wine_env_spawn pid_watch "$watch" --dll "$dll" -t 3 >watch.out 2>watch.err
  wait "$pid_watch" || rc=$?
  tr -d '\r' <watch.err | grep -q '^START name=' && fail "the planted helper ran: $(cat watch.err)"
  grep -q 'cannot install the hook\|folder-5-of-a-path' watch.err ||
    fail "the watch ended with $rc and said nothing expected: $(cat watch.err)"
  note "a ${#dll}-character DLL path: the helper was looked for beside it, the planted one never ran"
}

scenario_watch_errors() {
  [ -n "$watch" ] || fail "--watch is needed"
  start_x
  start_wine
  local rc=0 lines
  timeout 60 wine "$watch" --frobnicate >watch.out 2>watch.err || rc=$?
  [ "$rc" -eq 2 ] || fail "a usage error ended with $rc, not 2"
  lines=$(tr -d '\r' <watch.err | grep -c .)
  [ "$lines" -eq 2 ] || fail "a usage error printed $lines lines: $(cat watch.err)"
  tr -d '\r' <watch.err | grep -q "^try 'tirvale-watch --help'\$" || fail "no hint after the usage error: $(cat watch.err)"
  rc=0
  timeout 60 wine "$watch" --dll 'C:\nowhere\tirvale.dll' -t 1 >watch.out 2>watch.err || rc=$?
  [ "$rc" -eq 3 ] || fail "a missing DLL ended with $rc, not 3: $(cat watch.err)"
  tr -d '\r' <watch.err | grep -qE '\(Windows error 126\): [[:alpha:]]' ||
    fail "the missing DLL's error has no text: $(cat watch.err)"
  rc=0
  timeout 60 wine "$watch" -o 'C:\nowhere\at\all' -t 1 >watch.out 2>watch.err || rc=$?
  [ "$rc" -eq 5 ] || fail "an output folder that cannot be made ended with $rc, not 5: $(cat watch.err)"
  tr -d '\r' <watch.err | grep -qE 'cannot create the folder .*\(Windows error 3: [[:alpha:]]' ||
    fail "the folder's error has no text: $(cat watch.err)"
  rc=0
  printf 'not a folder' >plain-file
  timeout 60 wine "$watch" -o plain-file -t 1 >watch.out 2>watch.err || rc=$?
  [ "$rc" -eq 5 ] || fail "an output folder that is a file ended with $rc, not 5: $(cat watch.err)"
  [ "$(cat plain-file)" = 'not a folder' ] || fail "the file named as the output folder was changed"
  note "usage error in 2 lines; $(tr -d '\r' <watch.err | head -n 1)"
}

# The record library's .ani, loaded by user32: every step with its rate,
# hot spot and pixels.
scenario_ani_file() {
  start_x
  start_wine
  wine "$bin/ani_probe.exe" >ani.out 2>ani.err || fail "user32 reads another cursor from the .ani: $(grep -h FAIL ani.out ani.err | head -n 3)"
  note "$(tr -d '\r' <ani.out | head -n 4 | tr '\n' ';')"
}

# The graphics cases that the host tests run on the fake, on the real calls.
scenario_gdi_table() {
  start_x
  start_wine
  probe gdi
}

# A 16-bit screen, as remote-desktop clients often have: what GetBitmapBits
# gives for 16-bpp bitmaps there, and a rebuilt alpha cursor keeps alpha.
scenario_depth16() {
  start_x 16
  start_wine
  probe depth16
}

# A block made first by someone the library must not trust (squat KIND):
# the controller gets no hook, ERROR_ACCESS_DENIED, and no notification;
# once the squatter is gone, the same controller installs and is told.
squatted_block() {
  local kind=$1
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  spawn squat block_probe.exe squat "$kind" squat.quit
  wait_for squat.out '^READY squat'
  note "$(grep '^SQUAT' squat.out)"
  controller ctl
  grep -q '^INSTALL result=0 error=5$' ctl.out || fail "the install on a squatted block: $(grep '^INSTALL' ctl.out)"
  note "TIRVALE_Install on the squatted block: $(grep '^INSTALL' ctl.out)"
  expect_after ctl 0 visit arrow
  expect_after ctl 0 visit ibeam
  command_to ctl init
  command_to ctl install
  [ "$(ack_result ctl install)" = 0 ] || fail "a second install on the squatted block returned $(ack_result ctl install)"
  expect_after ctl 0 visit arrow
  note "nothing was posted while the squatter held the block"

  touch squat.quit
  wait_for squat.out '^SQUAT released'
  wait "$pid_squat" || fail "the squatter failed"
  # The first controller took the stand-in record while there was no block;
  # a new one starts as an application would.
  command_to ctl quit
  controller ctl2
  grep -q '^INSTALL result=1$' ctl2.out || fail "the install after the squatter left: $(grep '^INSTALL' ctl2.out)"
  expect_after ctl2 1 visit ibeam
  check_notify_params ctl2
  [ "$(notes ctl)" -eq 0 ] || fail "the refused controller was posted to"
  note "with the squatter gone a new controller made its own block and was told of the next change"
}
# The descriptors as the platform stores them, once a controller has made
# the block and its steering section: the block medium with no write up and
# no read up, the steering at the controller's own level with no write up
# only (Wine stores and reports the labels it was given; it enforces none).
scenario_labels() {
  start_x
  start_wine
  controller ctl
  wine "$bin/block_probe.exe" labels >probe.out 2>probe.err || { cat probe.out probe.err; fail "block_probe labels failed"; }
  cat probe.out
}
scenario_squatted_owner() { squatted_block owner; }
scenario_squatted_label() { squatted_block label; }

# ---------------------------------------------------------------------------
# Changes seen at rest: tirvale-watch as the controller, its look timer on.
# One table of cases, each naming itself; `looks 2` runs it again with a
# second process holding a hook of its own (the copies run nested).

# The .tcr that the watch's last JSON line names, as a path here.
watch_last() { grep -E '^\{"ms"' "$1.out" | tail -n1 | sed 's/.*"tcr":"//; s/".*//; s/\\\\/\//g'; }
# The watch's last report is the shape of window NAME (its .ref).
settled_on() { # WATCH NAME CASE
  local rec
  rec=$(watch_last "$1")
  [ -n "$rec" ] || fail "$3: no report at all"
  wine "$bin/record_probe.exe" match "$2.ref" "$rec" >probe.out 2>probe.err ||
    fail "$3: the last report ($rec) is not the shape of $2: $(grep -h FAIL probe.out probe.err | head -n 3)"
}
# A window of its own for one case, at COLUMN ROW, with more cursor_window
# options; its second cursor dumped to NAME-other.ref.
case_window() { # NAME CURSOR COLUMN ROW OPTIONS...
  local name=$1 cursor=$2 x=$(($3 * 160)) y=$(($4 * 160))
  shift 4
  spawn "$name" cursor_window.exe --cursor "$cursor" --pos "$x,$y" --size 160,160 --title "tv-$name" \
    --dump "$name.ref" --other-dump "$name-other.ref" --quit-file "$name.quit" "$@"
  wait_for "$name.out" '^READY'
  local i
  for i in $(seq 100); do
    xdotool search --onlyvisible --name "^tv-$name\$" >/dev/null 2>&1 && break
    sleep 0.05
  done
  mid_x[$name]=$((x + 70))
  mid_y[$name]=$((y + 70))
}
case_row() { note "$(printf '  %-44s %s' "$1" "$2")"; }
look_ms=100

looks() { # HOOKS: 1, or 2 with a second installer
  local hooks=$1
  [ -n "$watch" ] || fail "--watch is needed"
  start_x
  start_wine
  local names=(arrow ibeam hand mono32 color32) i
  for i in "${!names[@]}"; do place "${names[i]}" "${names[i]}" "$i" 0; done
  park
  wine_env_spawn pid_watch "$watch" --no-bridge --json -o shapes --look-ms "$look_ms" >watch.out 2>watch.err
  for i in $(seq 200); do [ -s watch.err ] || [ -d shapes ] && break; sleep 0.05; done
  sleep 0.3
  if [ "$hooks" -eq 2 ]; then
    controller second --no-init
    [ "$(count second.out '^INSTALL result=1$')" -eq 1 ] || fail "the second process got no hook"
  fi
  note "cases with $hooks hook(s), look timer ${look_ms} ms:"

  # At rest over a window, with the shape already reported: nothing, however
  # many looks go by.
  expect_after watch 1 visit arrow
  expect_after watch 0 sleep 1.5
  case_row "at rest: nothing reported" "0 in 1.5 s"

  # Bursts through windows of other processes, one event in each, ending at
  # rest: 400 ms later the last report is the shape under the pointer.
  local bursts=("ibeam hand mono32" "color32 arrow ibeam hand" "mono32 color32" "hand arrow mono32 ibeam color32"
                "arrow hand" "ibeam mono32 arrow") b args w
  for b in "${bursts[@]}"; do
    args=()
    for w in $b; do args+=(mousemove "${mid_x[$w]}" "${mid_y[$w]}" sleep 0.01); done
    xdotool "${args[@]}"
    sleep "$settle"
    settled_on watch "$w" "burst $b"
  done
  case_row "bursts: settled within ${settle}s" "${#bursts[@]} of ${#bursts[@]} (${bursts[*]// />})"

  # One event into a process that never had mouse input.
  case_window fresh color96 0 1
  expect_after watch 1 xdotool mousemove "${mid_x[fresh]}" "${mid_y[fresh]}"
  settled_on watch fresh "warp into a fresh process"
  case_row "warp into a fresh process: one event" "1 report, its shape"

  # A window that swaps its cursor from WM_TIMER while the pointer rests.
  case_window timer hand 1 1 --other wait --swap-ms 400 --swaps 4
  expect_after watch 5 xdotool mousemove "${mid_x[timer]}" "${mid_y[timer]}" sleep 1.7
  [ "$(count timer.out '^SWAP .*over=1')" -eq 4 ] || fail "timer: the window swapped $(count timer.out '^SWAP') times"
  settled_on watch timer "timer-driven change at rest"
  case_row "timer-driven change at rest" "4 of 4 swaps reported"

  # A window that changes its cursor on WM_KEYDOWN, the key from xdotool; it
  # is the foreground window, where keys go.
  case_window key ibeam 2 1 --other wait --key-swap --foreground
  expect_after watch 1 visit key
  expect_after watch 1 xdotool key space
  [ "$(count key.out '^SWAP .*by=key')" -eq 1 ] || fail "key: the key did not arrive"
  settled_on watch key-other "key-driven change at rest"
  expect_after watch 1 xdotool key space
  settled_on watch key "key-driven change back at rest"
  case_row "key-driven change at rest" "2 of 2 keys reported"

  # ShowCursor(FALSE) and (TRUE) from WM_KEYDOWN: GetCursor keeps giving the
  # same cursor, and only the display count of the (foreground) thread says
  # the pointer is hidden; the next look tells it, and the next shown again.
  case_window hide hand 3 1 --key-hide --foreground
  expect_after watch 1 visit hide
  expect_after watch 1 xdotool key space
  grep -q '^SHOWN hidden=1' hide.out || fail "hidden: the key did not arrive"
  tail -n 1 watch.out | grep -q '"flags":"-"' || fail "hidden: the last report is not the hidden pointer: $(tail -n 1 watch.out)"
  expect_after watch 1 xdotool key space
  settled_on watch hide "ShowCursor shown again at rest"
  case_row "ShowCursor hidden, then shown: both reported" \
    "$(grep '^SHOWN hidden=1' hide.out | sed 's/.*\(showing=[01]\).*\(foreground=[01]\).*/GetCursorInfo in that thread: \1 \2/')"

  park
  sleep "$settle"
  alive "${names[@]}" fresh timer key hide
  [ ! -s watch.err ] || fail "the watch wrote errors: $(head -n 3 watch.err)"
  wine_env_signal INT "$pid_watch" || fail "no process group $pid_watch"
  for i in $(seq 200); do kill -0 "$pid_watch" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid_watch" 2>/dev/null && fail "the watch did not end on Ctrl-C"
  note "$(notes watch) reports in all; $(tr -d '\r' <watch.err | tail -n1)"
  # -o keeps each shape's whole form beside its record, and the whole form
  # of the 96x96 window is uncut, where its record lost rows to the cut.
  local tcr missing=0 whole=0
  for tcr in shapes/*.tcr; do
    [ -f "${tcr%.tcr}.tcs" ] || missing=$((missing + 1))
    whole=$((whole + 1))
  done
  [ "$missing" -eq 0 ] || fail "-o: $missing of $whole shapes have no .tcs beside their .tcr"
  grep -q '"tcs":"shapes' watch.out || fail "-o: no JSON line names a .tcs: $(tail -n 1 watch.out)"
  note "-o: $whole shapes, each with its .tcr and its .tcs"
}
scenario_looks() { looks 1; }
scenario_looks_two_hooks() { looks 2; }

# ---------------------------------------------------------------------------
# Faithfulness: what the watch last reported against what the local user
# sees. Wine makes each custom Windows cursor an X cursor, and the X server
# hands the one in force back (XFIXES, read by the host program --xcursor):
# a truth from outside the project. Only custom cursors take part (the X
# theme draws the standard ones), in pairs that differ in one way each
# (faithful_cursors.h). Each row is a walk and a burst across its windows;
# at each rest the controller's last record, and its whole shape where the
# DLL publishes one, is compared with the X cursor pixel by pixel. With a
# whole shape, that must match and the record must match as far as it is
# cut; without, the record must match whole. The animated row samples the X
# cursor at rest and must agree in 80 % of the samples.
#
# TIRVALE_FAITHFUL_KNOWN names the rows (comma-separated) that this build is
# known to fail: they are reported as KNOWN and do not fail the scenario,
# and one of them passing does, so that the list is kept to what still fails.

faithful_rest() { # ROW WINDOW: the verdict at one rest, counted for ROW
  local row=$1 w=$2 line rec shape out verdict=pass args
  sleep "$settle"
  line=$(grep -E '^NOTIFY ' ctl.out | tail -n1)
  [ -n "$line" ] || fail "$row: no report at all"
  rec=${line##*file=}
  shape=$(sed -n 's/.* shape=\([^ ]*\) .*/\1/p' <<<"$line")
  args=(--record "$rec")
  [ "$shape" = none ] || args+=(--shape "$shape")
  out=$("$xcursor" compare "${args[@]}" 2>&1) || true
  grep -q '^XCURSOR ' <<<"$out" || fail "$row: the X cursor could not be read: $out"
  if [ "$shape" = none ]; then
    grep -q '^RECORD match$' <<<"$out" || verdict=fail
  else
    grep -q '^SHAPE match ' <<<"$out" && grep -qE '^RECORD match' <<<"$out" || verdict=fail
  fi
  row_rests[$row]=$((${row_rests[$row]:-0} + 1))
  if [ "$verdict" = pass ]; then
    row_passed[$row]=$((${row_passed[$row]:-0} + 1))
  else
    row_why[$row]="${row_why[$row]:-}${row_why[$row]:+; }at $w: $(grep -E '^(RECORD|SHAPE) ' <<<"$out" | tr '\n' ' ')"
  fi
  echo "$row at $w ($rec, shape $shape): $(tr '\n' ' ' <<<"$out")" >>faithful.log
}
faithful_walk() { # ROW WINDOW...
  local row=$1 w
  shift
  for w in "$@"; do
    visit "$w"
    faithful_rest "$row" "$w"
  done
}
faithful_burst() { # ROW WINDOW...: one event in each, 10 ms apart; rest on the last
  local row=$1 w args=()
  shift
  for w in "$@"; do args+=(mousemove "${mid_x[$w]}" "${mid_y[$w]}" sleep 0.01); done
  pointer "${args[@]}"
  faithful_rest "$row" "$w"
}
# The animated row: at rest on WINDOW, SAMPLES readings 60 ms apart (several
# frame periods), each against the last report; 80 % must agree.
faithful_animated() { # ROW WINDOW SAMPLES
  local row=$1 w=$2 samples=$3 line rec shape args out agree before
  visit "$w"
  sleep "$settle"
  before=$(notes ctl)
  line=$(grep -E '^NOTIFY ' ctl.out | tail -n1)
  rec=${line##*file=}
  shape=$(sed -n 's/.* shape=\([^ ]*\) .*/\1/p' <<<"$line")
  args=(--record "$rec")
  [ "$shape" = none ] || args+=(--shape "$shape")
  out=$("$xcursor" sample --count "$samples" --interval-ms 60 "${args[@]}" 2>&1) ||
    fail "$row: the X cursor could not be sampled: $out"
  echo "$row at $w ($rec, shape $shape): $out" >>faithful.log
  if [ "$shape" = none ]; then agree=$(sed -n 's/.*record_agree=\([0-9]*\).*/\1/p' <<<"$out")
  else agree=$(sed -n 's/.*shape_agree=\([0-9]*\).*/\1/p' <<<"$out"); fi
  local images
  images=$(sed -n 's/.* images=\([0-9]*\).*/\1/p' <<<"$out")
  [ "$images" -ge 2 ] || fail "$row: the X cursor did not animate ($out)"
  row_rests[$row]=1
  if [ $((agree * 100)) -ge $((samples * 80)) ]; then
    row_passed[$row]=1
  else
    row_passed[$row]=0
    row_why[$row]="agreed in $agree of $samples samples over $images X images (form: $([ "$shape" = none ] && echo record || echo shape))"
  fi
  [ "$(notes ctl)" -eq "$before" ] || note "  ($row: $(( $(notes ctl) - before )) reports came while sampling)"
}

scenario_faithful() {
  [ -n "$xcursor" ] || fail "--xcursor is needed"
  [ -x "$xcursor" ] || fail "no $xcursor: build the host tree first"
  start_x
  start_wine
  # Row 0: colour over one mask, and the hot spot alone.
  place tint_red tint-e02020 0 0
  place tint_green tint-20c020 1 0
  place tint_blue tint-2040e0 2 0
  place hot_a color32 3 0
  place hot_b color32 4 0 --hotspot 24,20
  # Row 1: an arrow and the same arrow upside down; all-zero masks.
  place arrow_up monoarrow 0 1
  place arrow_down monoarrow-flipped 1 1
  place zero_a zero-e04040 2 1
  place zero_b zero-40c040 3 1
  place zero_c zero-4060e0 4 1
  place ring color32 5 1
  place cross48 color48 6 1
  # Row 2: large cursors, and an animated one.
  place big80 color80 0 2
  place big96 color96 1 2
  place big128 color128 2 2
  place big256 color256 3 2
  place ani ani4 4 2
  park
  controller ctl --look-ms "$look_ms"
  : >faithful.log
  declare -gA row_rests=() row_passed=() row_why=()
  local rows=(distinct same_mask_colour hotspot_only flipped zero_mask large80 large96 large128 large256 animated)

  faithful_walk distinct ring cross48 arrow_up ring
  faithful_burst distinct cross48 arrow_up ring
  faithful_walk same_mask_colour tint_red tint_blue tint_green
  faithful_burst same_mask_colour tint_red tint_green tint_blue
  faithful_walk hotspot_only arrow_up hot_b hot_a hot_b
  faithful_burst hotspot_only cross48 hot_a hot_b
  faithful_walk flipped arrow_up arrow_down arrow_up
  faithful_burst flipped ring arrow_up arrow_down
  faithful_walk zero_mask zero_a zero_b zero_c
  faithful_burst zero_mask zero_a zero_c zero_b
  local n
  for n in 80 96 128 256; do
    faithful_walk "large$n" ring "big$n"
    faithful_burst "large$n" cross48 ring "big$n"
  done
  faithful_walk animated ring
  faithful_animated animated ani 40

  local known=",${TIRVALE_FAITHFUL_KNOWN:-}," row failed=() fixed=() shapes
  shapes=$(grep -cE '^NOTIFY .* shape=[^n]' ctl.out || true)
  note "the watch's shape against the X server's cursor, at rest (whole shapes in $shapes of $(notes ctl) reports):"
  for row in "${rows[@]}"; do
    local passed=${row_passed[$row]:-0} rests=${row_rests[$row]:-0} status
    if [ "$passed" -eq "$rests" ] && [ "$rests" -gt 0 ]; then
      status=PASS
      [[ $known == *",$row,"* ]] && { status="PASS (listed as known to fail)"; fixed+=("$row"); }
    elif [[ $known == *",$row,"* ]]; then
      status="KNOWN FAIL: ${row_why[$row]}"
    else
      status="FAIL: ${row_why[$row]}"
      failed+=("$row")
    fi
    case_row "$row ($passed of $rests rests)" "$status"
  done
  alive tint_red tint_green tint_blue hot_a hot_b arrow_up arrow_down zero_a zero_b zero_c ring cross48 big80 big96 \
    big128 big256 ani
  [ ${#failed[@]} -eq 0 ] || fail "the watch's shape was not the one on the screen in: ${failed[*]} (faithful.log has each rest)"
  [ ${#fixed[@]} -eq 0 ] ||
    fail "these rows pass now: take them off TIRVALE_FAITHFUL_KNOWN in tests/wine/scenarios.txt: ${fixed[*]}"
}

# ---------------------------------------------------------------------------
# A 64-bit controller over 32-bit and 64-bit windows alike: its 32-bit helper
# (tirvale-bridge, from --bin32) hooks the 32-bit side, both DLLs compare
# with the block's one last shape and post to the one window.

need_bin32() {
  [ -n "$bin32" ] || fail "--bin32 is needed"
  local f
  for f in cursor_window.exe tirvale32.dll tirvale-bridge.exe; do
    [ -f "$bin32/$f" ] || fail "no $bin32/$f: build the i686 tree first (scripts/build.sh)"
  done
}
place32() { window_bin=$bin32 place "$@"; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# The helper that the controller NAME started, by its Windows command line.
controller_pid() { sed -n 's/^START name=[^ ]* pid=\([0-9]*\) .*/\1/p' "$1.out"; }
# Other checkouts may run their helpers at the same time, with the same
# Windows process ids: the pattern names this tree's helper by its path.
helper_pattern() {
  local dir
  dir=$(cd "$bin32" && pwd -P)
  echo "${dir//\//.}.tirvale-bridge.exe.* --for $(controller_pid "$1")( |\$)"
}
helper_running() { pgrep -f -- "$(helper_pattern "$1")" >/dev/null; }
wait_helper_gone() { # NAME WHY
  local i
  for i in $(seq 100); do
    helper_running "$1" || return 0
    sleep 0.05
  done
  fail "the helper outlived its controller $1 ($2)"
}
bridged() { # NAME ARGS...: a controller with the helper from --bin32
  local name=$1
  shift
  controller "$name" --bridge --bridge-dir "$(winpath "$bin32")" --bridge-verbose "$@"
  grep -q '^BRIDGE status=started ' "$name.out" || fail "no helper: $(grep '^BRIDGE' "$name.out")"
}

# tour_checked CONTROLLER STEP...: each step is a window and how many
# notifications entering it must bring; the records of the reporting steps
# are then compared byte for byte with each window's own dump.
tour_checked() {
  local ctl=$1
  shift
  local i from=none pairs=()
  local tour=("$@")
  for ((i = 0; i < ${#tour[@]}; i += 2)); do
    local to=${tour[i]} want=${tour[i + 1]}
    expect_after "$ctl" "$want" visit "$to"
    note "crossing $from -> $to: $seen notification(s), expected $want"
    [ "$want" -eq 1 ] && pairs+=("$to.ref" "$(last_record "$ctl")")
    from=$to
  done
  check_notify_params "$ctl"
  probe match "${pairs[@]}"
}

scenario_mixed_crossings() {
  need_bin32
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place mono32 mono32 2 0
  place color96 color96 3 0
  place32 hand_x86 hand 0 1
  place32 wait_x86 wait 1 1
  place32 arrow_x86 arrow 2 1
  place32 color32_x86 color32 3 1
  place32 hidden_x86 hidden 4 1
  park
  bridged ctl
  # The same system cursor in a process of each architecture is one shape:
  # arrow -> arrow_x86 is no change. Back and forth between the
  # architectures, each crossing is one notification.
  tour_checked ctl arrow 1 hand_x86 1 ibeam 1 wait_x86 1 arrow_x86 1 arrow 0 mono32 1 color32_x86 1 \
    color96 1 hand_x86 1 ibeam 1 hand_x86 1 ibeam 1 hidden_x86 1 arrow 1 hidden_x86 1 mono32 1
  expect_after ctl 0 nudge mono32
  note "64-bit and 32-bit windows under one 64-bit controller: each crossing reported once"

  # A 32-bit window opened after the helper started is found at its next
  # look for new threads.
  place32 late_x86 wait 5 1
  sleep 0.6
  tour_checked ctl late_x86 1 ibeam 1 late_x86 1
  grep -q 'tirvale-bridge: hooked thread' ctl.err || fail "the helper said nothing of its hooks: $(cat ctl.err)"
  note "a 32-bit window opened after the start was covered"
}

# Two 64-bit windows (arrow, ibeam) and two 32-bit ones (hand_x86,
# wait_x86) on a fresh display, the pointer parked.
mixed_windows() {
  need_bin32
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place32 hand_x86 hand 0 1
  place32 wait_x86 wait 1 1
  park
}

# The helper ends with its controller however the controller ends, and
# removes its hooks on the way out.
scenario_bridge_lifetime() {
  mixed_windows

  bridged c1
  helper_running c1 || fail "no helper running for c1"
  expect_after c1 1 visit hand_x86
  command_to c1 bridge-stop
  wait_helper_gone c1 "bridge-stop"
  expect_after c1 0 visit wait_x86
  expect_after c1 1 visit ibeam
  note "a helper stopped by its controller removed its thread hooks; the 64-bit side watches on"
  command_to c1 quit
  wait "$pid_c1" || true

  bridged c2
  expect_after c2 1 visit wait_x86
  command_to c2 quit
  wait "$pid_c2" || true
  wait_helper_gone c2 "quit"
  note "the helper ended with a controller that quit"

  local how
  for how in terminate sigkill; do
    bridged "c_$how"
    helper_running "c_$how" || fail "no helper running for c_$how"
    if [ "$how" = terminate ]; then
      command_to "c_$how" terminate
    else
      local p="pid_c_$how"
      wine_env_signal KILL "${!p}"
    fi
    wait_helper_gone "c_$how" "$how"
    note "the helper ended with a controller killed ($how)"
  done
  # Whatever the dead controllers left, a new one hears of each change once.
  bridged c3
  tour_checked c3 hand_x86 1 arrow 1 wait_x86 1 ibeam 1
  alive arrow ibeam hand_x86 wait_x86
}

# Where the helper or the 32-bit DLL is missing the controller says so and
# watches the 64-bit side; from the install layout (x86\ beside the 64-bit
# DLL) it finds both.
scenario_bridge_lookup() {
  need_bin32
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  place32 hand_x86 hand 0 1
  park

  mkdir -p empty nodll wrongdll
  cp "$bin32/tirvale-bridge.exe" nodll/
  cp "$bin32/tirvale-bridge.exe" wrongdll/
  cp "$bin/tirvale.dll" wrongdll/tirvale32.dll  # the 64-bit one
  local case dir status p
  for case in empty:no-helper nodll:no-dll wrongdll:failed; do
    dir=${case%%:*} status=${case#*:}
    controller "m_$dir" --bridge --bridge-dir "$(winpath "$PWD/$dir")"
    grep -E "^BRIDGE status=$status " "m_$dir.out" || fail "$dir: $(grep '^BRIDGE' "m_$dir.out")"
    grep -qE "^BRIDGE .*message=.*(tirvale-bridge|tirvale32.dll)" "m_$dir.out" || fail "$dir: the message names nothing"
    expect_after "m_$dir" 1 visit arrow
    expect_after "m_$dir" 0 visit hand_x86
    expect_after "m_$dir" 1 visit ibeam
    command_to "m_$dir" quit
    p="pid_m_$dir"
    wait "${!p}" || true
    park
  done
  grep -q 'tirvale-bridge: cannot load .*32-bit build' m_wrongdll.err ||
    fail "the helper did not say why the DLL would not load: $(cat m_wrongdll.err)"
  note "no helper, no 32-bit DLL, a 64-bit DLL in its place: each said so, and the 64-bit side was watched"

  # The install layout: the 64-bit programs, and x86\ with the 32-bit ones.
  mkdir -p layout/x86
  cp "$bin"/*.exe "$bin"/tirvale.dll layout/
  cp "$bin32/tirvale-bridge.exe" "$bin32/tirvale32.dll" layout/x86/
  spawn laid "$PWD/layout/test_controller.exe" --name laid --dir . --bridge
  wait_for laid.out '^READY name=laid'
  grep -q '^BRIDGE status=started ' laid.out || fail "the layout's helper was not found: $(grep '^BRIDGE' laid.out)"
  tour_checked laid hand_x86 1 arrow 1 hand_x86 1
  note "found in x86\\ beside the 64-bit tirvale.dll"
}

# A scenario that drives itself (self_tour.exe): its windows, its own
# controller, the pointer moved with SendInput; what runs on Windows as
# windows.self_tour.
scenario_self_tour() {
  start_x
  start_wine
  local rc=0
  wine "$bin/self_tour.exe" >self.out 2>self.err || rc=$?
  cat self.out
  [ "$rc" -ne 2 ] || fail "self_tour could not set up: $(cat self.err)"
  [ "$rc" -eq 0 ] || fail "self_tour: $(grep RESULT self.out)"
}

# wcontroller NAME ARGS...: an application that embeds the component
# (watch_controller), with the helper from --bin32 unless told otherwise.
wcontroller() {
  local name=$1
  shift
  spawn "$name" watch_controller.exe --name "$name" --dir . ${bin32:+--bridge-dir "$(winpath "$bin32")"} "$@"
  wait_for "$name.out" "^READY name=$name"
}

# The helper killed: the component says so once, starts another, which
# covers a 32-bit window opened after the kill; a helper that keeps dying is
# given up after the bounded restarts, and that is said once too.
scenario_bridge_restart() {
  need_bin32
  start_x
  start_wine
  place arrow arrow 0 0
  place32 hand_x86 hand 0 1
  park
  wcontroller w
  wait_for w.out '^BRIDGE state=running'
  expect_after w 1 visit hand_x86
  pkill -KILL -f -- "$(helper_pattern w)" || fail "no helper to kill"
  wait_for w.out '^BRIDGE state=restarting' 10
  local i
  for i in $(seq 100); do
    [ "$(count w.out '^BRIDGE state=running')" -ge 2 ] && break
    sleep 0.05
  done
  [ "$(count w.out '^BRIDGE state=running')" -ge 2 ] || fail "no second helper: $(grep '^BRIDGE' w.out)"
  place32 late_x86 wait 1 1
  sleep 0.6
  expect_after w 1 visit late_x86
  expect_after w 1 visit arrow
  expect_after w 1 visit late_x86
  note "the helper was killed, said once, and its successor covered a 32-bit window opened later"

  local kills=1
  while [ "$(count w.out '^BRIDGE state=lost')" -eq 0 ] && [ "$kills" -lt 10 ]; do
    for i in $(seq 100); do helper_running w && break; sleep 0.05; done
    pkill -KILL -f -- "$(helper_pattern w)" || true
    kills=$((kills + 1))
    sleep 0.8
  done
  wait_for w.out '^BRIDGE state=lost' 5
  [ "$(count w.out '^BRIDGE state=restarting')" -eq 3 ] || fail "restarts: $(grep '^BRIDGE' w.out)"
  sleep 1
  helper_running w && fail "a helper was started after the restarts were spent"
  expect_after w 1 visit arrow
  note "after $kills kills the loss was told once ($(grep -c '^BRIDGE state=lost' w.out)) and the 64-bit side watched on"
}

# The desk of the component's scenarios: an arrow and an I-beam window, the
# pointer parked beside them.
arrow_and_ibeam() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
}

# The DLL stays mapped after Stop: on Windows a hook may still be running on
# another thread after UnhookWindowsHookEx returns, so the component never
# unloads the code under it; a second Start on the pinned DLL watches as
# the first did.
scenario_watch_pinned() {
  arrow_and_ibeam
  wcontroller w --no-bridge
  expect_after w 1 visit arrow
  park
  command_to w stop
  command_to w loaded
  [ "$(ack_result w loaded)" = 1 ] || fail "tirvale.dll was unloaded by Stop"
  local cycle
  for cycle in 1 2 3; do
    command_to w start
    [ "$(ack_result w start)" = 1 ] || fail "no start on the pinned DLL: $(grep START-FAILED w.out)"
    expect_after w 1 visit ibeam
    expect_after w 1 visit arrow
    park
    command_to w stop
  done
  note "Stop left the DLL mapped, and three more Start/Stop cycles each reported their crossings"
}

# The component over both architectures, with no global hook anywhere: its
# 64-bit thread hooks and the helper's 32-bit ones. Each crossing is one
# report, the shape of the window entered, and a window of either
# architecture opened after the start is hooked at its creation.
scenario_watch_mixed_crossings() {
  [ -n "$watch" ] || fail "--watch is needed"
  mixed_windows
  mkdir -p layout/x86
  cp "$watch" "$bin/tirvale.dll" layout/
  cp "$bin32/tirvale-bridge.exe" "$bin32/tirvale32.dll" layout/x86/
  local pid_watch i here
  # This tree's helper, by its path: other checkouts run theirs meanwhile.
  here=$(pwd -P)
  here="${here//\//.}.layout.x86.tirvale-bridge.exe"
  wine_env_spawn pid_watch "$PWD/layout/$(basename "$watch")" --json -o shapes >watch.out 2>watch.err
  for i in $(seq 200); do
    pgrep -f -- "$here" >/dev/null && break
    sleep 0.05
  done
  pgrep -f -- "$here" >/dev/null || fail "the watch started no helper: $(cat watch.err)"
  sleep 0.5
  local step
  for step in arrow hand_x86 ibeam wait_x86 arrow hand_x86 wait_x86 ibeam; do
    expect_after watch 1 visit "$step"
    settled_on watch "$step" "crossing to $step"
  done
  note "64-bit and 32-bit windows under the component: each crossing reported once, as the window's shape"

  place late64 wait 2 0
  place32 late_x86 ibeam 2 1
  sleep 0.1
  for step in late64 late_x86 arrow late_x86; do
    expect_after watch 1 visit "$step"
    settled_on watch "$step" "crossing to $step"
  done
  note "windows of both architectures opened after the start were covered within 0.1 s"
  wine_env_signal INT "$pid_watch" || true
  wait "$pid_watch" 2>/dev/null || true
  alive arrow ibeam hand_x86 wait_x86 late64 late_x86
}

# Any process of the desktop may post the notify message: the component
# takes one only when the block says a change was published, so forged
# posts bring no callback, and real changes still come once each.
scenario_watch_forged_notify() {
  arrow_and_ibeam
  wcontroller w --no-bridge
  expect_after w 1 visit arrow
  expect_after w 0 spawn_forger 20
  expect_after w 1 visit ibeam
  expect_after w 0 spawn_forger 20
  expect_after w 1 visit arrow
  command_to w refused
  [ "$(ack_result w refused)" -ge 40 ] || fail "only $(ack_result w refused) notifications were refused"
  note "40 forged notifications reached the watch and were refused, with no callback; each crossing one"
}
spawn_forger() {
  local pid_forger
  wine_env_spawn pid_forger "$bin/watch_controller.exe" --forge "$1" >forger.out 2>forger.err
  wait "$pid_forger" || fail "the forger found no window: $(cat forger.out)"
  tr -d '\r' <forger.out | grep -q "^FORGED posted=$1" || fail "the forger posted $(cat forger.out)"
}

# A slow callback holds up neither the copies nor the hook: the hook runs
# on a thread of the component's own, which copies and re-arms at each
# change while the callback still sleeps, so quick crossings are each
# taken when they happen and told later, in order, on the thread the
# application chose.
scenario_watch_slow_callback() {
  arrow_and_ibeam
  local how name main threads gap
  for how in starting own; do
    name=w_$how
    wcontroller "$name" --no-bridge --slow-ms 1000 $([ "$how" = own ] && echo --own-thread)
    visit arrow; sleep 0.3; visit ibeam; sleep 0.3; visit arrow; sleep 0.3; visit ibeam
    local i
    for i in $(seq 150); do [ "$(notes "$name")" -ge 4 ] && break; sleep 0.05; done
    sleep 1.5
    [ "$(notes "$name")" -eq 4 ] || fail "$how: $(notes "$name") changes told for 4 crossings"
    probe match arrow.ref "$name-001.bin" ibeam.ref "$name-002.bin" arrow.ref "$name-003.bin" ibeam.ref "$name-004.bin"
    # Taken at each crossing (about 0.4 s apart), not at each callback (1 s).
    gap=$(grep '^NOTIFY ' "$name.out" | sed 's/.* taken=\([0-9]*\) .*/\1/' |
      awk 'NR > 1 && $1 - prev > max { max = $1 - prev } { prev = $1 } END { print max + 0 }')
    [ "$gap" -lt 800 ] || fail "$how: changes were taken up to $gap ms apart, as slowly as the callback ran"
    main=$(sed -n "s/^START name=$name pid=[0-9]* thread=\([0-9]*\).*/\1/p" "$name.out")
    threads=$(grep '^NOTIFY ' "$name.out" | sed 's/.* thread=\([0-9]*\) .*/\1/' | sort -u | xargs)
    if [ "$how" = starting ]; then
      [ "$threads" = "$main" ] || fail "callbacks ran on thread(s) $threads, not on the starting thread $main"
    else
      [ -n "$threads" ] && [ "$threads" != "$main" ] && [ "$(echo "$threads" | wc -w)" -eq 1 ] ||
        fail "callbacks ran on thread(s) $threads; the starting thread is $main"
    fi
    note "$how thread: 4 quick crossings under a 1 s callback each taken on time (gaps up to $gap ms), told in order"
    command_to "$name" quit
    park
  done
}

# The component starts the helper unless told not to: without one beside
# the DLL it says so once, and watches the 64-bit side; from the install
# layout (x86\\ beside the DLL) it covers the 32-bit windows.
scenario_watch_bridge_default() {
  need_bin32
  start_x
  start_wine
  place arrow arrow 0 0
  place32 hand_x86 hand 0 1
  park
  spawn alone watch_controller.exe --name alone --dir .
  wait_for alone.out '^READY name=alone'
  wait_for alone.out '^BRIDGE '
  grep -qE '^BRIDGE state=unavailable message=.*x86.tirvale-bridge.exe' alone.out ||
    fail "no clear word of the missing helper: $(grep '^BRIDGE' alone.out)"
  expect_after alone 1 visit arrow
  expect_after alone 0 visit hand_x86
  [ "$(count alone.out '^BRIDGE ')" -eq 1 ] || fail "said more than once: $(grep '^BRIDGE' alone.out)"
  command_to alone quit
  park
  note "no helper beside the DLL: said once ($(grep '^BRIDGE' alone.out | cut -c1-90)...)"

  mkdir -p layout/x86
  cp "$bin/watch_controller.exe" "$bin/tirvale.dll" layout/
  cp "$bin32/tirvale-bridge.exe" "$bin32/tirvale32.dll" layout/x86/
  spawn laid "$PWD/layout/watch_controller.exe" --name laid --dir .
  wait_for laid.out '^READY name=laid'
  wait_for laid.out '^BRIDGE state=running'
  expect_after laid 1 visit hand_x86
  expect_after laid 1 visit arrow
  note "by default the component started the helper of the install layout and covered a 32-bit window"
}

# The pointer's position: with each change, and as it moves when asked for;
# never read when not asked for.
scenario_watch_pointer() {
  arrow_and_ibeam
  wcontroller quiet --no-bridge
  wcontroller moves --no-bridge --pointer-ms 16
  local p
  for p in "300 400" "310 405" "500 600"; do
    xdotool mousemove $p
    sleep 0.2
    grep -q "^MOVE pos=${p/ /,} " moves.out || fail "no move to $p: $(grep '^MOVE' moves.out | tail -n 3)"
  done
  expect_after moves 1 visit ibeam
  grep '^NOTIFY ' moves.out | tail -n1 | grep -qE "pos=23[0-9],7[0-9] " ||
    fail "the change did not come with the pointer in the I-beam window: $(grep '^NOTIFY ' moves.out | tail -n1)"
  [ "$(count quiet.out '^MOVE ')" -eq 0 ] || fail "moves told without being asked for"
  note "moves told as they happened ($(count moves.out '^MOVE ') lines), the change with its position; none unasked"
}

# The whole shape reaches the callback beside the record: a 96x96 colour
# cursor uncut, and an animated one with its four frames, which the
# component replays in step with the local pointer (every 250 ms, from the
# change on, each frame in its turn and with its own colour).
scenario_watch_whole_shape() {
  start_x
  start_wine
  place big color96 0 0
  place ani ani4 1 0
  park
  wcontroller w --no-bridge --frames
  expect_after w 1 visit big
  local last
  last=$(grep '^NOTIFY ' w.out | tail -n1)
  [[ $last == *"frames=1 steps=1 flags=0 size=96x96 colorbytes=36864 "* ]] || fail "not the whole 96x96 shape: $last"
  [ "$(count w.out '^FRAME ')" -eq 0 ] || fail "a still cursor was replayed"
  expect_after w 1 visit ani
  last=$(grep '^NOTIFY ' w.out | tail -n1)
  [[ $last == *"frames=4 steps=4 flags=1 size=32x32 "* ]] || fail "not the four frames: $last"
  sleep 2.2
  # Each FRAME line: frame, began, tick, pixel.
  grep '^FRAME ' w.out | sed 's/.* frame=\([0-9]*\) rate=[0-9]* began=\([0-9]*\) tick=\([0-9]*\) pixel=\(.*\)/\1 \2 \3 \4/' >frames.txt
  local n
  n=$(wc -l <frames.txt)
  [ "$n" -ge 8 ] || fail "$n frames told in 2.2 s of a 4-frame cursor at 250 ms: $(cat frames.txt)"
  awk -v taken="$(echo "$last" | sed 's/.* taken=\([0-9]*\) .*/\1/')" '
    NR == 1 && ($1 != 0 || $2 != taken) { print "the replay did not start at frame 0 at the change: " $0; bad = 1 }
    NR > 1 && $1 != (prev + 1) % 4 { print "frame " $1 " after " prev; bad = 1 }
    NR > 1 && ($2 - began < 240 || $2 - began > 260) { print "a step of " $2 - began " ms"; bad = 1 }
    $2 - taken - 250 * (NR - 1) > 20 || taken + 250 * (NR - 1) - $2 > 20 { print "step " NR " began " $2 - taken " ms after the change"; bad = 1 }
    $3 - $2 > 100 { print "frame " $1 " told " $3 - $2 " ms late"; bad = 1 }
    colour[$1] != "" && colour[$1] != $4 { print "frame " $1 " changed colour"; bad = 1 }
    { colour[$1] = $4; prev = $1; began = $2 }
    END {
      if (colour[0] == colour[1] || colour[1] == colour[2] || colour[2] == colour[3]) { print "frames alike"; bad = 1 }
      exit bad
    }' frames.txt || fail "the replay was not in step: $(cat frames.txt)"
  expect_after w 1 visit big
  n=$(count w.out '^FRAME ')
  sleep 0.6
  [ "$(count w.out '^FRAME ')" -eq "$n" ] || fail "the replay went on after the next change"
  note "96x96 whole; $(wc -l <frames.txt) frames of the animated cursor replayed every 250 ms from its change, in order; none after the next change"
}

# A frame's callback that pumps messages (a dialog) for nearly the whole
# frame is where the next change comes: it must still be told, and the ones
# after it; Stop, from within it or from another thread, returns.
scenario_watch_frame_callback_pumps() {
  start_x
  start_wine
  place big color96 0 0
  place ani ani4 1 0
  park
  wcontroller w --no-bridge --frames --frame-pump-ms 240
  expect_after w 1 visit ani
  sleep 0.6
  expect_after w 1 visit big
  expect_after w 1 visit ani
  sleep 0.6
  command_to w stop
  park
  sleep 0.3
  # On the watch's own delivery thread, a loop that takes every message
  # (the end of that thread's loop included) must not hold Stop up.
  wcontroller w2 --no-bridge --frames --frame-pump-ms 240 --own-thread
  sleep 0.3  # the report of the shape in force at the start
  expect_after w2 1 visit big
  expect_after w2 1 visit ani
  sleep 0.6
  command_to w2 stop
  note "told over a frame callback's own message loop: $(count w.out '^NOTIFY ') changes, $(count w.out '^FRAME ') frames; stopped from inside it and from outside it"
}

# component_program NAME "WHY 2" "WHY 1" PASSED: runs a program that
# drives the controller component by itself and prints a RESULT line; it
# exits 2 when its set-up did not happen, 1 when what it checks failed.
component_program() {
  local name=$1 why2=$2 why1=$3 passed=$4 pid rc=0
  start_x
  start_wine
  wine_env_spawn pid "$bin/$name.exe" >"$name.out" 2>"$name.err"
  wait "$pid" || rc=$?
  tr -d '\r' <"$name.out" | grep -q '^RESULT ' || fail "no result: $(cat "$name.out" "$name.err")"
  [ "$rc" -ne 2 ] || fail "$why2: $(grep RESULT "$name.out")"
  [ "$rc" -eq 0 ] || fail "$why1: $(grep RESULT "$name.out")"
  note "$passed: $(grep RESULT "$name.out")"
}

# A callback of the controller component that runs a message loop of its
# own must keep the record it was handed while a change is told meanwhile.
scenario_watch_reentry() {
  component_program watch_reentry "the change made during the callback was never told" \
    "the outer callback's record was rewritten by the nested one" "the outer callback's record stood"
}

# The look timer and a window whose thread takes no messages.
scenario_watch_hung_target() {
  component_program watch_hung_target "the window never settled" \
    "looks piled up in the busy thread's queue" "no pile of looks"
}

# Another process's thread sets the busy cursor and works: its look goes
# untaken, and the controller's own read of the cursor in force, which fails
# under Wine, must report nothing wrong.
scenario_watch_busy_cursor() {
  component_program watch_busy_cursor "the window never got going" \
    "a wrong change was told for a cursor the controller could not read" "nothing wrong told"
}

# A controller's look timer at 50 ms over a thread that is busy without
# being hung: one that keeps peeking without removing, and one in a modal
# loop that takes only its timer. Few looks may wait in its queue.
scenario_look_bound() {
  local mode pid rc
  start_x
  for mode in peek modal; do
    start_wine
    rc=0
    wine_env_spawn pid "$bin/look_bound.exe" "$mode" >"$mode.out" 2>"$mode.err"
    wait "$pid" || rc=$?
    tr -d '\r' <"$mode.out" | grep -q '^RESULT ' || fail "$mode: no result: $(cat "$mode.out" "$mode.err")"
    [ "$rc" -ne 2 ] || fail "$mode: the window never settled: $(grep RESULT "$mode.out")"
    [ "$rc" -eq 0 ] || fail "$mode: looks piled up in the busy thread's queue: $(grep RESULT "$mode.out")"
    note "$(grep RESULT "$mode.out" | tr -d '\r')"
  done
}

# A drag: the button goes down in one process's window (a cross), which
# holds the mouse capture, and the pointer moves over another process's
# window (an I-beam) and rests there with the button held. The cursor shown
# is the capture owner's all along, so nothing is reported, moving or at
# rest, however many looks go by; after the release the I-beam is.
scenario_drag() {
  start_x
  start_wine
  place over ibeam 2 0
  case_window owner cross 0 0 --capture --foreground
  controller ctl --look-ms 100
  expect_after ctl 1 visit over
  expect_after ctl 1 visit owner
  settled_on_record ctl owner "before the drag"
  xdotool mousedown 1
  wait_for owner.out '^CAPTURE held=1'
  local args=() i
  for i in $(seq 0 20); do args+=(mousemove $((mid_x[owner] + i * 16)) $((mid_y[owner] + i % 3)) sleep 0.05); done
  expect_after ctl 0 xdotool "${args[@]}"
  note "  moving from the owner over the other window: nothing reported"
  expect_after ctl 0 sleep 2
  settled_on_record ctl owner "at rest over the other window, the button held"
  note "  at rest 2 s over the other window: nothing reported, the capture owner's shape stands"
  # The release shows the other window's cursor: its next WM_SETCURSOR, or
  # the next look, which goes under the pointer again, tells it.
  expect_after ctl 1 xdotool mouseup 1
  grep -q '^CAPTURE held=0' owner.out || fail "the owner never released the capture"
  settled_on_record ctl over "after the release"
  note "  released: the other window's shape is reported"
}

# A drag that takes the capture a moment after the press: under Wine the
# pressed window gets the mouse input from the press on (the X server holds
# the pointer for it) and the user sees its cursor, also over the other
# window before the capture begins. The looks go there, not under the
# pointer.
scenario_drag_late_capture() {
  start_x
  start_wine
  place over ibeam 2 0
  case_window owner cross 0 0 --capture-after 700 --foreground
  controller ctl --look-ms 100
  expect_after ctl 1 visit over
  expect_after ctl 1 visit owner
  settled_on_record ctl owner "before the drag"
  xdotool mousedown 1
  wait_for owner.out '^PRESSED'
  xdotool mousemove $((mid_x[over])) $((mid_y[over])) sleep 0.05 mousemove $((mid_x[over] + 4)) $((mid_y[over] + 3))
  sleep 0.4
  ! grep -q '^CAPTURE held=1' owner.out || fail "the capture began before the pointer came to rest"
  settled_on_record ctl owner "at rest over the other window, pressed, no capture yet"
  note "  pressed, at rest over the other window before the capture: the pressed window's shape"
  wait_for owner.out '^CAPTURE held=1'
  sleep 0.4
  settled_on_record ctl owner "the capture taken a moment after the press"
  note "  the capture taken 700 ms after the press: the same"
  xdotool mouseup 1
  sleep 0.5
  settled_on_record ctl over "after the release"
  note "  released: the other window's shape is reported"
}

# The scenario must be a line of scenarios.txt, whose settings it gets.
scenario_line=$(grep -E "^$scenario([[:space:]]|\$)" "$here/scenarios.txt" || true)
[ -n "$scenario_line" ] && declare -F "scenario_$scenario" >/dev/null ||
  { echo "harness: no scenario '$scenario' (scenarios.txt lists them)" >&2; exit 2; }
read -r _ _ scenario_settings <<<"$scenario_line"
for setting in $scenario_settings; do
  var=${setting%%=*}
  [ -n "${!var+set}" ] || export "${setting?}"
done
"scenario_$scenario"
note "PASS $scenario"
