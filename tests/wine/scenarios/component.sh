# shellcheck shell=bash
# The controller component (tirvale_watch) in an application that embeds
# it: watch_controller.exe steered by the harness, and programs that drive
# it by themselves.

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

# The helper stopped (SIGSTOP on its Wine process): its process lives, but
# it hooks nothing new. The component notices by its count, says so once,
# ends it and starts another, which covers a 32-bit window opened after the
# stop.
scenario_bridge_hung() {
  need_bin32
  start_x
  start_wine
  place arrow arrow 0 0
  place32 hand_x86 hand 0 1
  park
  wcontroller w
  wait_for w.out '^BRIDGE state=running'
  expect_after w 1 visit hand_x86
  local stopped t0 t1
  stopped=$(pgrep -f -- "$(helper_pattern w)") || fail "no helper to stop"
  t0=$(date +%s%N)
  kill -STOP $stopped
  wait_for w.out '^BRIDGE state=restarting' 10
  t1=$(date +%s%N)
  grep -qE '^BRIDGE state=restarting message=.*stopped answering' w.out ||
    fail "the restart does not say the helper stopped answering: $(grep '^BRIDGE' w.out)"
  local i
  for i in $(seq 200); do
    [ "$(count w.out '^BRIDGE state=running')" -ge 2 ] && break
    sleep 0.05
  done
  [ "$(count w.out '^BRIDGE state=running')" -ge 2 ] || fail "no second helper: $(grep '^BRIDGE' w.out)"
  place32 late_x86 wait 1 1
  sleep 0.6
  expect_after w 1 visit late_x86
  expect_after w 1 visit arrow
  expect_after w 1 visit late_x86
  sleep 2
  [ "$(count w.out '^BRIDGE state=restarting')" -eq 1 ] || fail "told more than once: $(grep '^BRIDGE' w.out)"
  local left
  left=$(ps -o stat= -p "$stopped" 2>/dev/null | tr -d ' ' || true)
  note "OBSERVED: after TerminateProcess the stopped helper's Unix process is ${left:+there, state $left}${left:-gone}"
  # Whatever became of the stopped process, it must not linger stopped.
  kill -CONT $stopped 2>/dev/null || true
  note "a stopped helper was told once after $(((t1 - t0) / 1000000)) ms (1500 ms after the last read that saw its count move), replaced, and its successor covered a 32-bit window opened later"
}

# A 32-bit controller on 64-bit Windows (the 64-bit prefix) says once, as
# its first state, that 64-bit windows are not watched and why, and watches
# the 32-bit ones.
scenario_watch_32_on_64() {
  need_bin32
  start_x
  start_wine
  place arrow arrow 0 0
  place32 hand_x86 hand 0 1
  place32 wait_x86 wait 1 1
  park
  spawn w32 "$bin32/watch_controller.exe" --name w32 --dir .
  wait_for w32.out '^READY name=w32'
  wait_for w32.out '^BRIDGE '
  grep -qE '^BRIDGE state=unavailable message=this 32-bit program runs on 64-bit Windows.*IsWow64Process.*64-bit windows are not watched' w32.out ||
    fail "no word of the 64-bit windows: $(grep '^BRIDGE' w32.out)"
  expect_after w32 1 visit hand_x86
  expect_after w32 0 visit arrow
  expect_after w32 1 visit wait_x86
  [ "$(count w32.out '^BRIDGE ')" -eq 1 ] || fail "said more than once: $(grep '^BRIDGE' w32.out)"
  note "$(grep '^BRIDGE' w32.out | tr -d '\r' | cut -c1-150)..."
}

# A controller with no tirvale.dll beside it, or a dllPath that names no
# file: the error names the file it looked for, gives the system's text for
# the error and says where to put the DLL.
scenario_watch_missing_dll() {
  start_x
  start_wine
  mkdir -p alone
  cp "$bin/watch_controller.exe" alone/
  local rc=0 line folder
  timeout 60 wine alone/watch_controller.exe --name alone --dir . >alone.out 2>alone.err || rc=$?
  [ "$rc" -ne 0 ] || fail "a controller without its DLL ran"
  line=$(grep '^START-FAILED ' alone.out | tr -d '\r') || fail "no START-FAILED line: $(cat alone.out alone.err)"
  folder=$(winpath "$PWD/alone/")
  case $line in
    *"cannot load ${folder}tirvale.dll (Windows error 126: "[[:alpha:]]*"): put tirvale.dll beside the program, in ${folder}, or give its path in dllPath") ;;
    *) fail "not the path, the system's text and the advice: $line" ;;
  esac
  note "${line#*error=}"
  rc=0
  timeout 60 wine alone/watch_controller.exe --name named --dir . --dll 'C:\nowhere\tirvale.dll' >named.out 2>named.err || rc=$?
  grep -qE '^START-FAILED .*error=cannot load C:.nowhere.tirvale.dll \(Windows error 126: [[:alpha:]].*\): dllPath names no file' named.out ||
    fail "a dllPath naming no file: $(cat named.out named.err)"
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

# A cursor of 70 steps of 100 ms, more than a whole shape carries (64
# frames, CSF_FRAMES_CUT): the replay keeps its true cycle, frame 63 held
# through the 6 steps not carried, frame 0 again at 7,000 ms, not at 6,400.
scenario_watch_cut_animation() {
  start_x
  start_wine
  place ani ani70 0 0
  park
  wcontroller w --no-bridge --frames
  expect_after w 1 visit ani
  local last taken
  last=$(grep '^NOTIFY ' w.out | tail -n1)
  [[ $last == *"frames=64 steps=70 flags=3 "* ]] || fail "not a cut shape of 64 of 70 steps: $last"
  taken=$(echo "$last" | sed 's/.* taken=\([0-9]*\) .*/\1/')
  sleep 7.6
  park
  grep '^FRAME ' w.out | sed 's/.* frame=\([0-9]*\) rate=[0-9]* began=\([0-9]*\) .*/\1 \2/' >frames.txt
  awk -v taken="$taken" '
    { at = $2 - taken }
    NR <= 64 && ($1 != NR - 1 || at != 100 * (NR - 1)) { print "frame " $1 " at " at " ms, told " NR "th"; bad = 1 }
    NR == 65 && ($1 != 0 || at != 7000) { print "after frame 63 came frame " $1 " at " at " ms, not frame 0 at 7000"; bad = 1 }
    END { if (NR < 65) { print "only " NR " frames told"; bad = 1 } exit bad }' frames.txt ||
    fail "the replay left its cycle: $(tail -n 4 frames.txt | tr '\n' ';')"
  note "64 of 70 steps carried: frames 0-63 every 100 ms, frame 63 held, frame 0 again at $(awk -v t="$taken" 'NR == 65 { print $2 - t }' frames.txt) ms"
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

# An application that takes raw input for the whole generic-desktop page
# keeps its mouse and keyboard: the watch registers no usage of that page.
scenario_watch_raw_input() {
  component_program watch_raw_input "the platform refused the application's own page registration" \
    "the watch took a usage of the application's raw input page" "the application's page stood"
}

# A process that disarmed the watch for a report and died before it posted
# it (killed at that moment): nothing is on its way, so no notification will
# ever re-arm the watch. The component re-arms on its own within a second,
# and the next change is told.
scenario_watch_lost_report() {
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  wcontroller w --no-bridge
  expect_after w 1 visit arrow
  park
  sleep "$settle"
  wine "$bin/block_probe.exe" die-disarmed >disarm.out 2>disarm.err || true
  grep -qE '^DISARMED tick=[0-9]+ was=1$' disarm.out || fail "the watch was not armed: $(cat disarm.out disarm.err)"
  local before i
  before=$(notes w)
  visit ibeam
  for i in $(seq 60); do
    [ "$(notes w)" -gt "$before" ] && break
    nudge ibeam
    sleep 0.05
  done
  [ "$(notes w)" -gt "$before" ] || fail "a report lost with the process that made it left the watch deaf"
  note "a report lost with its process: the next change was told $(( $(notes w) - before )) time(s)"
  expect_after w 1 visit arrow
}
