# shellcheck shell=bash
# Processes that die at a bad moment: an installer, a target, a controller,
# a capture holding the lock. Everything else must keep working.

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
