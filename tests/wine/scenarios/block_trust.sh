# shellcheck shell=bash
# A block made first by someone the library must not trust, and the labels
# the block and the steering section are stored with.

# A block made first by someone the library must not trust (squat KIND):
# the controller gets no hook, ERROR_ACCESS_DENIED, and no notification;
# once the squatter is gone, the same controller installs and is told.
squatted_block() {
  local kind=$1
  start_x
  start_wine
  place arrow arrow 0 0
  place ibeam ibeam 1 0
  park
  spawn squat block_probe.exe squat "$kind" squat.quit
  wait_for squat.out '^READY squat'
  note "$(grep '^SQUAT' squat.out)"
  controller ctl
  grep -q '^INSTALL result=0 error=5$' ctl.out || fail "the install on a squatted block: $(grep '^INSTALL' ctl.out)"
  note "TIRVALE_Install on the squatted block: $(grep '^INSTALL' ctl.out)"
  expect_after ctl 0 visit arrow
  expect_after ctl 0 visit ibeam
  command_to ctl init
  command_to ctl install
  [ "$(ack_result ctl install)" = 0 ] || fail "a second install on the squatted block returned $(ack_result ctl install)"
  expect_after ctl 0 visit arrow
  note "nothing was posted while the squatter held the block"

  touch squat.quit
  wait_for squat.out '^SQUAT released'
  wait "$pid_squat" || fail "the squatter failed"
  # The first controller took the stand-in record while there was no block;
  # a new one starts as an application would.
  command_to ctl quit
  controller ctl2
  grep -q '^INSTALL result=1$' ctl2.out || fail "the install after the squatter left: $(grep '^INSTALL' ctl2.out)"
  expect_after ctl2 1 visit ibeam
  check_notify_params ctl2
  [ "$(notes ctl)" -eq 0 ] || fail "the refused controller was posted to"
  note "with the squatter gone a new controller made its own block and was told of the next change"
}
# The descriptors as the platform stores them, once a controller has made
# the block and its steering section: the block medium with no write up and
# no read up, the steering at the controller's own level with no write up
# only (Wine stores and reports the labels it was given; it enforces none).
scenario_labels() {
  start_x
  start_wine
  controller ctl
  wine "$bin/block_probe.exe" labels >probe.out 2>probe.err || { cat probe.out probe.err; fail "block_probe labels failed"; }
  cat probe.out
}
scenario_squatted_owner() { squatted_block owner; }
scenario_squatted_label() { squatted_block label; }
