# shellcheck shell=bash
# tirvale-watch as a user runs it: Ctrl-C, its output folder, a disarmed
# block, a planted helper, its error lines.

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
  tr -d '\r' <watch.err | grep -qE 'cannot load C:.nowhere.tirvale.dll \(Windows error 126: [[:alpha:]].*\): dllPath names no file' ||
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
