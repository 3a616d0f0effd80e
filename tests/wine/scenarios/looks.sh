# shellcheck shell=bash
# Changes seen at rest, by the look timer: the table of cases, a thread busy
# without being hung, and a drag holding the mouse capture.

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
