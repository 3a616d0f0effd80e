# shellcheck shell=bash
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
