# shellcheck shell=bash
# Moving the pointer: by xdotool from outside, or by SendInput from inside
# Windows. Sourced by wine_harness.sh.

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
