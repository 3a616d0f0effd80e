# shellcheck shell=bash
# Records and the rebuild on the real graphics calls (record_probe.exe and
# ani_probe.exe).

scenario_bad_records() {
  start_x
  start_wine
  probe bad
}

scenario_setdibits() {
  start_x
  start_wine
  probe setdibits
}

# The record library's .ani, loaded by user32: every step with its rate,
# hot spot and pixels.
scenario_ani_file() {
  start_x
  start_wine
  wine "$bin/ani_probe.exe" >ani.out 2>ani.err || fail "user32 reads another cursor from the .ani: $(grep -h FAIL ani.out ani.err | head -n 3)"
  note "$(tr -d '\r' <ani.out | head -n 4 | tr '\n' ';')"
}

# The record library's file functions on Windows: wide, UTF-8 and ANSI
# (argv's) names, replacing, read-only files, folders.
scenario_file_paths() {
  start_wine
  wine "$bin/file_path_probe.exe" >paths.out 2>paths.err ||
    fail "the record library's files under Windows names: $(tr -d '\r' <paths.out | grep FAIL | head -n 3)"
  note "$(tr -d '\r' <paths.out | grep -c '^ok') checks"
}

# The graphics cases that the host tests run on the fake, on the real calls.
scenario_gdi_table() {
  start_x
  start_wine
  probe gdi
}

# A 16-bit screen, as remote-desktop clients often have: what GetBitmapBits
# gives for 16-bpp bitmaps there, and a rebuilt alpha cursor keeps alpha.
scenario_depth16() {
  start_x 16
  start_wine
  probe depth16
}
