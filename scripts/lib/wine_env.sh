# shellcheck shell=bash
# A private X display and a private Wine prefix for the scripts that run
# Windows programs here: the demo, the Wine benchmark and the end-to-end
# harness. Sourced, not run:
#
#   source scripts/lib/wine_env.sh
#   wine_env_init PREFIX            exports WINEPREFIX and Wine's quiet settings
#   wine_env_start_x DIR [DEPTH]    Xvfb on a display it picks itself, 24 bits
#                                   deep unless told; sets DISPLAY
#   wine_env_fresh_server           ends a wineserver left over on the prefix
#   wine_env_prefix                 makes the prefix, or makes it anew when the
#                                   installed Wine changed since it was made
#   wine_env_spawn VAR PROGRAM ARG...   starts `wine PROGRAM ARG...` in the
#                                   background (redirect the call itself); pid in VAR
#   wine_env_signal SIGNAL PID      a signal to that program, not only its launcher
#   wine_env_stop                   stops everything started here, in order
#
# What `wine X.exe` starts depends on the installed Wine. With the 32-bit
# loader installed, `wine` is that loader, and for a 64-bit program it runs
# start.exe /exec as a launcher: the program is another Unix process, a child
# of init. The launcher waits for it and exits with its exit code, so waiting
# for the pid works as usual, and when the launcher dies its job object
# terminates the program (as TerminateProcess does: no DLL detach, no
# flushing). But the launcher ignores Ctrl-C, so a SIGINT sent to its pid
# never reaches the program. The program stays in the launcher's process
# group, which is why each program is started in a group of its own and
# signalled as a group: that is what a terminal's Ctrl-C does too.
#
# Functions return non-zero with a message on stderr; the state is in
# WINE_ENV_* variables.

WINE_ENV_PIDS=()     # the groups started by wine_env_spawn, in order
WINE_ENV_XVFB_PID=""
WINE_ENV_SERVER=0    # whether a wineserver may run on the prefix

wine_env_init() { # PREFIX
  local tool
  for tool in wine wineserver Xvfb setsid; do
    command -v "$tool" >/dev/null || { echo "wine_env: $tool is not installed (scripts/setup.sh installs it)" >&2; return 2; }
  done
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko: they would be downloaded, and nothing here needs them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset WINEARCH WINELOADER WINESERVER
}

wine_env_start_x() { # DIR [DEPTH]: display number and Xvfb's errors go to DIR
  local dir=$1 depth=${2:-24} i
  rm -f "$dir/display"
  # -noreset: the display stays as it is when the last client leaves, as
  # Wine's processes come and go.
  Xvfb -displayfd 3 -screen 0 "1280x800x$depth" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.err" &
  WINE_ENV_XVFB_PID=$!
  for i in $(seq 200); do
    [ -s "$dir/display" ] && break
    kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null || { echo "wine_env: Xvfb did not start: $(cat "$dir/xvfb.err")" >&2; return 1; }
    sleep 0.05
  done
  [ -s "$dir/display" ] || { echo "wine_env: Xvfb gave no display" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$dir/display")"
}

# A wineserver left over from an earlier run on this prefix would still hold
# the old display and the old shared sections.
wine_env_fresh_server() {
  WINE_ENV_SERVER=1
  wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
}

# What the prefix depends on: Wine's version and which loaders it has. A
# prefix made with only the 64-bit loader does not start once the 32-bit one
# is installed ("could not load kernel32.dll"); one made with both serves
# 32-bit and 64-bit programs alike.
wine_env_fingerprint() {
  local f class bits=()
  # The Debian wrapper runs /usr/lib/wine/wine when the 32-bit loader is
  # there; elsewhere the command itself is the loader.
  for f in /usr/lib/wine/wine /usr/lib/wine/wine64 "$(command -v wine)" "$(command -v wine64 || true)"; do
    [ -n "$f" ] && [ -f "$f" ] && [ -x "$f" ] || continue
    class=$(od -An -tx1 -N5 "$f" 2>/dev/null | tr -d ' \n')
    case $class in
      7f454c4601) bits+=(32) ;;
      7f454c4602) bits+=(64) ;;
    esac
  done
  echo "$(wine --version 2>/dev/null); loaders: $(printf '%s\n' "${bits[@]}" | sort -u | paste -sd ' ' -)"
}

wine_env_prefix() {
  local marker=$WINEPREFIX/.tirvale-prefix want
  want=$(wine_env_fingerprint)
  if [ -f "$WINEPREFIX/system.reg" ] && [ "$(cat "$marker" 2>/dev/null)" = "$want" ]; then
    return 0
  fi
  if [ -e "$WINEPREFIX" ]; then
    echo "wine_env: making the prefix anew for $want (it was made for: $(cat "$marker" 2>/dev/null || echo unknown))"
  else
    echo "wine_env: making the prefix for $want"
  fi
  wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  WINE_ENV_SERVER=1
  local log=$WINEPREFIX.wineboot.log
  wineboot -i >"$log" 2>&1 || { cat "$log" >&2; echo "wine_env: wineboot failed" >&2; return 1; }
  # The registry reaches the disk when the wineserver ends.
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine_env: wineboot left no registry in $WINEPREFIX" >&2; return 1; }
  echo "$want" >"$marker"
}

# wine_env_spawn VAR PROGRAM ARG...: the caller's redirections of this call
# go to the program. setsid makes the launcher the leader of a new group
# (it does not fork: a background job of a script without job control is no
# group leader), so the group's id is the pid in VAR.
wine_env_spawn() {
  local var=$1
  shift
  WINE_ENV_SERVER=1
  setsid wine "$@" &
  WINE_ENV_PIDS+=($!)
  printf -v "$var" '%s' $!
}

# wine_env_signal SIGNAL PID: to the launcher and the program behind it. A
# SIGINT becomes the program's Ctrl-C; a SIGKILL kills the program itself,
# where killing only the launcher would end it through the job object.
wine_env_signal() {
  kill -s "$1" -- "-$2" 2>/dev/null
}

# Stops what was started here: the programs by their groups, then whatever
# else runs on the prefix (the programs they started, Wine's own services),
# then the display.
wine_env_stop() {
  local p
  for p in "${WINE_ENV_PIDS[@]}"; do wine_env_signal TERM "$p" || true; done
  if [ "$WINE_ENV_SERVER" = 1 ]; then
    wineserver -k 2>/dev/null || true
    timeout 20 wineserver -w 2>/dev/null || true
  fi
  for p in "${WINE_ENV_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  WINE_ENV_PIDS=()
  if [ -n "$WINE_ENV_XVFB_PID" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=""
  fi
}
