# shellcheck shell=bash
# The hook and the block as controllers meet them: crossings, arming,
# installing and uninstalling, the block outliving its controller, and the
# scenario that drives itself.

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
