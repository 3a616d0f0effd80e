# shellcheck shell=bash
# What every scenario starts with: failing and saying, its X display and a
# fresh wineserver, its Windows programs in the background, and waiting for
# their lines. Sourced by wine_harness.sh.

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "$*"; }

start_x() { wine_env_start_x . "$@" || fail "no X display"; }  # [DEPTH]
start_wine() { wine_env_fresh_server; }

# spawn NAME PROGRAM ARGS...: runs a test program (of --bin, unless its path
# is absolute) in the background, output
# in NAME.out and NAME.err; its pid in pid_NAME. For a 64-bit program that
# pid is the loader's launcher: wait and kill -0 work on it as on the
# program, a signal meant for the program goes through wine_env_signal.
spawn() {
  local name=$1 program=$2
  shift 2
  case $program in /*) ;; *) program=$bin/$program ;; esac
  wine_env_spawn "pid_$name" "$program" "$@" >"$name.out" 2>"$name.err"
}

# wait_for FILE PATTERN [SECONDS]: until a line of FILE matches.
wait_for() {
  local file=$1 pattern=$2 seconds=${3:-20} i
  for i in $(seq $((seconds * 20))); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line /$pattern/ in $file after ${seconds}s"
}

# count FILE PATTERN: matching lines so far (0 before the file exists).
count() {
  local n
  n=$(grep -cE "$2" "$1" 2>/dev/null || true)
  echo "${n:-0}"
}

# clone_prefix BASE DIR: a prefix of the scenario's own, made in a moment
# from the one `prefix` made, so that each scenario has a wineserver of its
# own and scenarios can run side by side. The installed Windows programs
# and libraries (nearly all of the 1.3 GB) are hard links: Wine only reads
# them. Everything else is copied, above all the registry, which the
# wineserver writes straight into a file that has other links.
clone_prefix() {
  local base=$1 to=$2
  [ -f "$base/system.reg" ] || { echo "harness: no Wine prefix in $base: the prefix scenario makes it" >&2; return 1; }
  rm -rf "$to"
  cp -al "$base" "$to" || return 1
  local f
  while IFS= read -r -d '' f; do
    cp -p "$f" "$f.own" && mv -f "$f.own" "$f" || return 1
  done < <(find "$to" -type f -links +1 ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.sys' -o -iname '*.drv' \
    -o -iname '*.nls' -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.ds' \
    -o -iname '*.vxd' -o -iname '*.com' -o -iname '*.msstyles' \) -print0)
}
