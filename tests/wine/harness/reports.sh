# shellcheck shell=bash
# What a controller reported: counting its notifications, waiting for the
# expected number and no more, and comparing its records with the windows'
# own dumps. Sourced by wine_harness.sh.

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
