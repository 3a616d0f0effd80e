# shellcheck shell=bash
# Many windows and fast tours: every record whole and one of the cursors.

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
