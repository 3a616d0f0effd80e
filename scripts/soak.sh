#!/usr/bin/env bash
# The soak run: tirvale-watch.exe (with its 32-bit helper) as the controller
# over ten windows, five 64-bit and five 32-bit, each with a custom cursor,
# the real X pointer touring them for the whole run while targets, the
# helper and the controller are killed and started again at random. A
# benchmark, not a test: it prints a table of what must stay flat, its
# first sample against its last, and a verdict line.
#
#   bash scripts/soak.sh [--minutes N] [--seed S]
#
# N defaults to 20. Needs the trees of scripts/build.sh (build/host for the
# X cursor reader, build/win64 and build/win32). What it reports:
#   - GDI and USER objects (GetGuiResources, read by soak_probe.exe) of a
#     64-bit and a 32-bit target that live the whole run, of the controller
#     and of its helper; Wine has no GetGuiResources, so there the GDI
#     objects of the 64-bit ones are counted in their GDI handle tables and
#     the rest show -1 (n/a);
#   - the resident memory (VmRSS) of every Wine process on the prefix, by
#     program (the largest instance of each);
#   - the looks waiting in any queue: the slots of the block's table of
#     looks in flight that no thread has taken yet;
#   - faithful rests: at each rest, the watch's last shape against the X
#     server's cursor (xcursor_probe), as a fraction of the rests in the
#     first and the last quarter of the run.
# Exits 0 when everything is flat, 1 when something grew, 2 when it could
# not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}
minutes=20 seed=$$
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    -h | --help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $minutes =~ ^[0-9]+$ ]] && [ "$minutes" -ge 1 ] || { echo "soak: --minutes takes a whole number of minutes" >&2; exit 2; }
RANDOM=$seed

bin=$build/win64/tests/wine/bin
bin32=$build/win32/tests/wine/bin
watch=$build/win64/source/tirvale/tirvale-watch.exe
xcursor=$build/host/tests/xcursor/xcursor_probe
for f in "$bin/cursor_window.exe" "$bin/soak_probe.exe" "$bin/tirvale.dll" "$watch" "$bin32/cursor_window.exe" \
         "$bin32/tirvale-bridge.exe" "$bin32/tirvale32.dll" "$xcursor"; do
  [ -f "$f" ] || { echo "soak: no $f: build the trees first (bash scripts/build.sh)" >&2; exit 2; }
done
command -v xdotool >/dev/null || { echo "soak: xdotool is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

# shellcheck source=lib/wine_env.sh
source "$root/scripts/lib/wine_env.sh"
wine_env_init "$build/soak-prefix" || exit 2
work=$build/soak
rm -rf "$work"
mkdir -p "$work"
cd "$work"

stop_all() {
  local rc=$?
  trap - EXIT INT TERM
  wine_env_stop
  exit $rc
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wine_env_start_x "$work" || exit 2
wine_env_prefix || exit 2
wine_env_fresh_server

# The install layout: the watch with its DLL, the helper in x86\ beside it.
# The two targets that live the whole run are copies of cursor_window under
# names of their own, so that their processes can be told apart.
mkdir -p layout/x86 keep64 keep32
cp "$watch" "$bin/tirvale.dll" layout/
cp "$bin32/tirvale-bridge.exe" "$bin32/tirvale32.dll" layout/x86/
cp "$bin/cursor_window.exe" keep64/soak-keep64.exe
cp "$bin32/cursor_window.exe" keep32/soak-keep32.exe

# name: cursor, column, row, program. Custom cursors only: the X theme draws
# the standard ones, so only a custom one can be held to the X cursor.
names=(w64a w64b w64c w64d w64e w32a w32b w32c w32d w32e)
declare -A cursor=(
  [w64a]=color32 [w64b]=tint-e02020 [w64c]=monoarrow [w64d]=zero-e04040 [w64e]=color48
  [w32a]=tint-20c020 [w32b]=tint-2040e0 [w32c]=monoarrow-flipped [w32d]=zero-40c040 [w32e]=zero-4060e0)
declare -A program=(
  [w64a]=$PWD/keep64/soak-keep64.exe [w64b]=$bin/cursor_window.exe [w64c]=$bin/cursor_window.exe
  [w64d]=$bin/cursor_window.exe [w64e]=$bin/cursor_window.exe
  [w32a]=$PWD/keep32/soak-keep32.exe [w32b]=$bin32/cursor_window.exe [w32c]=$bin32/cursor_window.exe
  [w32d]=$bin32/cursor_window.exe [w32e]=$bin32/cursor_window.exe)
declare -A pid_of mid_x mid_y
i=0
for n in "${names[@]}"; do
  mid_x[$n]=$(((i % 5) * 180 + 80))
  mid_y[$n]=$(((i / 5) * 200 + 80))
  i=$((i + 1))
done

window() { # NAME: starts it and waits until X shows it
  local n=$1 p
  rm -f "$n.out"
  wine_env_spawn p "${program[$n]}" --cursor "${cursor[$n]}" --pos "$((mid_x[$n] - 80)),$((mid_y[$n] - 80))" \
    --size 160,160 --title "tv-$n" >"$n.out" 2>"$n.err"
  pid_of[$n]=$p
  for _ in $(seq 400); do
    grep -q '^READY' "$n.out" 2>/dev/null && xdotool search --onlyvisible --name "^tv-$n\$" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "soak: window $n did not appear: $(cat "$n.err")" >&2
  exit 2
}

# The controller: each instance writes its own output and shapes.
ctl=0 pid_watch=0 helper_started=0
here=$(cd layout/x86 && pwd -P)
helper_pattern="${here//\//.}.tirvale-bridge.exe"
helper_pid() { pgrep -f -- "$helper_pattern" | head -n1 || true; }
controller() {
  ctl=$((ctl + 1))
  wine_env_spawn pid_watch "$PWD/layout/tirvale-watch.exe" --json -o "shapes$ctl" --look-ms 100 >"watch$ctl.out" 2>"watch$ctl.err"
  for _ in $(seq 200); do
    [ -n "$(helper_pid)" ] && break
    sleep 0.05
  done
  [ -n "$(helper_pid)" ] || { echo "soak: the watch started no helper: $(cat "watch$ctl.err")" >&2; exit 2; }
  sleep 0.5
  helper_started=$SECONDS helper_in_row=0
}

# What the run keeps: one line per event in soak.log.
log() { echo "$(date +%T) $*" >>soak.log; }

# A sample: GDI and USER objects by program (Windows side), VmRSS by program
# (Linux side, every process on this prefix), the looks waiting.
sample() { # FILE
  local out=$1 p name rss
  wine "$bin/soak_probe.exe" sample 2>/dev/null | tr -d '\r' >"$out.win" || true
  : >"$out"
  awk '/^PROC / {
         for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
         if (v["name"] ~ /^(soak-keep64|soak-keep32|tirvale-watch|tirvale-bridge)\.exe$/)
           print "gdi " v["name"] " " v["gdi"] "\nuser " v["name"] " " v["user"]
       }
       /^LOOKS / { split($2, kv, "="); print "looks waiting " kv[2] }' "$out.win" >>"$out"
  note_looks "$out.win"
  for p in $(pgrep -u "$(id -u)" . || true); do
    [ "$({ tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | sed -n 's/^WINEPREFIX=//p')" = "$WINEPREFIX" ] || continue
    name=$({ tr '\0' '\n' <"/proc/$p/cmdline"; } 2>/dev/null | head -n1)
    name=${name##*[\\/]}
    # Windows programs and Wine's server; not the launchers (start.exe), nor
    # this script's own tools.
    case $name in start.exe) continue ;; *.exe | wineserver*) ;; *) continue ;; esac
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$p/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "rss $name $rss"
  done | awk '{ if (!($2 in m) || $3 > m[$2]) m[$2] = $3 } END { for (k in m) print "rss " k " " m[k] }' >>"$out"
}

# The most looks seen waiting at once, over every sample of the run.
looks_peak=0 looks_samples=0
note_looks() { # SOAK_PROBE_OUTPUT
  local n
  n=$(sed -n 's/^LOOKS waiting=\(-\{0,1\}[0-9]*\).*/\1/p' "$1")
  [ -n "$n" ] || return 0
  looks_samples=$((looks_samples + 1))
  [ "$n" -gt "$looks_peak" ] && looks_peak=$n
  return 0
}

# A rest: the watch's last shape against the X cursor.
rests=() # 1 or 0, one per rest, in order
rest() { # WINDOW
  local line tcr tcs args out verdict=0
  sleep 0.4
  line=$(grep -E '^\{"ms"' "watch$ctl.out" | tail -n1)
  tcr=$(sed -n 's/.*"tcr":"\([^"]*\)".*/\1/p' <<<"$line")
  tcs=$(sed -n 's/.*"tcs":"\([^"]*\)".*/\1/p' <<<"$line")
  if [ -n "$tcr" ]; then
    args=(--record "${tcr//\\\\//}")
    [ -n "$tcs" ] && args+=(--shape "${tcs//\\\\//}")
    out=$("$xcursor" compare "${args[@]}" 2>&1) || true
    if grep -q '^RECORD match' <<<"$out" && { [ -z "$tcs" ] || grep -q '^SHAPE match' <<<"$out"; }; then verdict=1; fi
  else
    out="no report yet"
  fi
  rests+=("$verdict")
  [ "$verdict" = 1 ] || log "rest at $1 not faithful (watch$ctl): $(tr '\n' ' ' <<<"$out")"
}

visit() { # WINDOW
  local x=${mid_x[$1]} y=${mid_y[$1]}
  xdotool mousemove "$x" "$y" sleep 0.03 mousemove $((x + 3)) $((y + 2)) sleep 0.03 mousemove $((x + 6)) $((y + 4))
}

# One random fault: a target killed and started again (not the two that live
# the whole run), the helper killed (the watch starts it again; it gives up
# after three quick deaths in a row, so at most two are killed in a row
# before the helper has run a minute), or the controller killed and started
# again.
kills_target=0 kills_helper=0 kills_controller=0 helper_in_row=0 helper_lost=0
fault() {
  local pick=$((RANDOM % 10)) n hp
  if [ "$pick" -lt 6 ]; then
    n=${names[$((1 + RANDOM % 4 + 5 * (RANDOM % 2)))]}
    wine_env_signal KILL "${pid_of[$n]}" || true
    wait "${pid_of[$n]}" 2>/dev/null || true
    window "$n"
    kills_target=$((kills_target + 1))
    log "killed and restarted target $n"
  elif [ "$pick" -lt 8 ] && { [ "$helper_in_row" -lt 2 ] || [ $((SECONDS - helper_started)) -ge 65 ]; } &&
       hp=$(helper_pid) && [ -n "$hp" ]; then
    [ $((SECONDS - helper_started)) -ge 65 ] && helper_in_row=0
    kill -KILL "$hp" 2>/dev/null || true
    helper_started=$SECONDS helper_in_row=$((helper_in_row + 1))
    kills_helper=$((kills_helper + 1))
    local new=""
    for _ in $(seq 100); do
      new=$(helper_pid)
      [ -n "$new" ] && [ "$new" != "$hp" ] && break
      sleep 0.05
    done
    if [ -n "$new" ] && [ "$new" != "$hp" ]; then log "killed the helper; the watch started another"
    else log "killed the helper; none came back in 5 s"; helper_lost=$((helper_lost + 1)); fi
  else
    wine_env_signal KILL "$pid_watch" || true
    wait "$pid_watch" 2>/dev/null || true
    for _ in $(seq 100); do [ -z "$(helper_pid)" ] && break; sleep 0.05; done
    [ -z "$(helper_pid)" ] || log "the helper outlived its controller"
    controller
    kills_controller=$((kills_controller + 1))
    log "killed and restarted the controller (now watch$ctl)"
  fi
}

echo "soak: $minutes minute(s), seed $seed, $(wine --version 2>/dev/null), display $DISPLAY, files in $work"
for n in "${names[@]}"; do window "$n"; done
xdotool mousemove 1200 760
controller

deadline=$((SECONDS + minutes * 60))
warmup=$((SECONDS + (minutes * 60 < 300 ? 15 : 60)))
next_fault=$((SECONDS + 5 + RANDOM % 10))
next_looks=$((SECONDS + 20))
started_sample=0 at=none visits=0
while [ "$SECONDS" -lt "$deadline" ]; do
  to=${names[$((RANDOM % 10))]}
  [ "$to" = "$at" ] && continue
  visit "$to"
  rest "$to"
  at=$to visits=$((visits + 1))
  if [ "$started_sample" = 0 ] && [ "$SECONDS" -ge "$warmup" ]; then
    sample start.txt
    started_sample=1
  fi
  if [ "$SECONDS" -ge "$next_looks" ]; then
    wine "$bin/soak_probe.exe" sample 2>/dev/null | tr -d '\r' >looks.win || true
    note_looks looks.win
    next_looks=$((SECONDS + 20))
  fi
  if [ "$SECONDS" -ge "$next_fault" ]; then
    fault
    next_fault=$((SECONDS + 5 + RANDOM % 15))
  fi
done
[ "$started_sample" = 1 ] || sample start.txt
# The end: every kind of process back, the pointer at rest.
sample end.txt

# Faithful rests: the first and the last quarter of the run's rests.
grew=0
total=${#rests[@]}
quarter=$((total / 4 > 0 ? total / 4 : 1))
fraction() { # FROM COUNT
  local k passed=0
  for ((k = $1; k < $1 + $2 && k < total; k++)); do passed=$((passed + rests[k])); done
  echo "$passed $2"
}
read -r first_pass first_n < <(fraction 0 "$quarter")
read -r last_pass last_n < <(fraction $((total - quarter)) "$quarter")

echo "$visits rests, faults: $kills_target targets, $kills_helper helpers, $kills_controller controllers killed and restarted"
[ "$helper_lost" -eq 0 ] || { echo "the watch did not start the helper again after $helper_lost of the helper's deaths"; grew=1; }
printf '%-36s %12s %12s  %s\n' "measure" "start" "end" "flat"
row() { # MEASURE START END FLAT
  printf '%-36s %12s %12s  %s\n' "$1" "$2" "$3" "$4"
  [ "$4" = yes ] || [ "$4" = n/a ] || grew=1
}
# Kinds of measure, each with its own idea of flat: objects may not grow by
# more than a handful, memory by more than 10 % and 4 MiB (pages a process
# touches once come in late), the looks waiting by more than two.
while read -r kind what; do
  s=$(awk -v k="$kind" -v w="$what" '$1 == k && $2 == w { print $3 }' start.txt)
  e=$(awk -v k="$kind" -v w="$what" '$1 == k && $2 == w { print $3 }' end.txt)
  [ -n "$s" ] || s=-
  [ -n "$e" ] || e=-
  flat=n/a
  # -1: no count to be had (no GetGuiResources, a table that cannot be read).
  if [[ $s =~ ^[0-9]+$ && $e =~ ^[0-9]+$ ]]; then
    case $kind in
      gdi | user) flat=$([ "$e" -le $((s + 8)) ] && echo yes || echo no) ;;
      rss) flat=$([ "$e" -le $((s + s / 10 + 4096)) ] && echo yes || echo no) ;;
      looks) flat=$([ "$e" -le $((s + 2)) ] && echo yes || echo no) ;;
    esac
    # A program that runs at one end only (a Wine service) is not compared.
  fi
  case $kind in
    rss) label="VmRSS kB $what" ;;
    looks) label="looks waiting" ;;
    *) label="$kind objects $what" ;;
  esac
  row "$label" "$s" "$e" "$flat"
done < <(cat start.txt end.txt | awk '{ print $1, $2 }' | sort -u)
ff=$(awk -v p="$first_pass" -v n="$first_n" 'BEGIN { printf "%.2f", n ? p / n : 0 }')
lf=$(awk -v p="$last_pass" -v n="$last_n" 'BEGIN { printf "%.2f", n ? p / n : 0 }')
row "faithful rests (a quarter's rests)" "$ff ($first_pass/$first_n)" "$lf ($last_pass/$last_n)" \
  "$(awk -v a="$ff" -v b="$lf" 'BEGIN { print (b >= a - 0.05) ? "yes" : "no" }')"
echo "looks waiting at most $looks_peak in $looks_samples samples (the table holds 8)"
if grep -q 'from=table' end.txt.win; then
  echo "note: no GetGuiResources here (Wine): GDI objects counted in the 64-bit processes' handle tables, -1 elsewhere"
fi
if [ "$grew" = 0 ]; then
  echo "VERDICT flat: nothing grew over $minutes minute(s) ($visits rests; soak.log has each fault)"
else
  echo "VERDICT NOT FLAT: see the rows marked no (soak.log has each fault and each unfaithful rest)"
  exit 1
fi
