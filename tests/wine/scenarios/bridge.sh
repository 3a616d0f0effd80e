# shellcheck shell=bash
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
