# shellcheck shell=bash
# The fixture that the other scenarios run after: the Wine prefix.

scenario_prefix() {
  start_x
  local t0=$SECONDS
  wine_env_prefix || fail "no Wine prefix"
  note "prefix ready in $((SECONDS - t0))s: $prefix ($(cat "$prefix/.tirvale-prefix"))"
}
