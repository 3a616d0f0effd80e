#!/usr/bin/env bash
# The one test command: installs what is missing, builds everything, then
# runs the host suite, the Wine end-to-end suite of each architecture, the
# sanitizer builds and the demo.
#
# Independent parts run side by side, in steps: the builds (the host,
# win64, win32 and sanitizer trees); the host suite, then the same under the
# sanitizers, each of which wants every core; then the Wine suites of both
# architectures, which mostly wait on the pointer and on timers, each with
# a display and a prefix of its own; then the demo. Within a Wine suite
# CTest runs scenarios side by side too (TIRVALE_WINE_JOBS), each on a clone
# of the suite's prefix with an X display of its own. Every part runs to its
# end, a failing one prints its output, and any failure fails the command
# once all have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}
cores=$(nproc)
# A scenario mostly waits (on the pointer, on timers): a suite keeps about
# a core busy with five at a time, so a third of the cores, and two at the
# least, leaves room for the other suite and the demo beside it.
wine_jobs=${TIRVALE_WINE_JOBS:-$((cores / 3 > 2 ? cores / 3 : 2))}
# shellcheck source=lib/side_by_side.sh
source "$root/scripts/lib/side_by_side.sh"

# Each part says when it starts and ends, in seconds since the command
# began, so that a log shows where the time goes.
part() { echo "== $* (at $(side_now)s)"; }
failed=0
step_done() { side_wait || failed=1; }

bash "$root/scripts/setup.sh"
mkdir -p "$build"
side_dir "$build/logs"

# Sanitizer builds, each in a tree of its own. build/asan builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer (with Clang, so that its
# fuzz targets are libFuzzer programs that CTest gives a short run); the
# ThreadSanitizer stress test runs from its entry in the host suite, in
# build/host/tsan-stress.
asan_build() {
  local san_cc=()
  command -v clang++ >/dev/null && san_cc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  cmake -S "$root" -B "$build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVALE_SANITIZE=address,undefined \
    "${san_cc[@]}" >/dev/null
  cmake --build "$build/asan" -j"$cores"
}

part "builds"
side "build host, win64 and win32" bash "$root/scripts/build.sh"
side_quiet "build asan (AddressSanitizer and UndefinedBehaviorSanitizer)" asan_build
side_wait || { part "a build failed: no tests run"; exit 1; }

# The host suites one after the other, each with every core: some of their
# tests pump a server for a bounded time, and two suites at once would
# starve them.
part "host suites"
side "host tests" ctest --test-dir "$build/host" --output-on-failure -j"$cores" --timeout 300
step_done
side "host tests under AddressSanitizer and UndefinedBehaviorSanitizer, short fuzz runs" \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$build/asan" --output-on-failure -j"$cores" --timeout 600
step_done

part "Wine suites ($wine_jobs scenarios at a time in each)"
side "Windows tests under Wine (x86_64)" \
  ctest --test-dir "$build/win64" --output-on-failure -j"$wine_jobs" --timeout 600
# The same suite for the i686 build: its DLL with 32-bit test programs under
# 32-bit Wine, plus the stdcall link check.
side "Windows tests under Wine (i686)" \
  ctest --test-dir "$build/win32" --output-on-failure -j"$wine_jobs" --timeout 600
step_done

# The demo once, on what is built: the watch tool's table and files for a
# real pointer tour, and the contact sheet. Alone, since it waits a bounded
# time for a browser to show each shape.
side "the demo" bash "$root/tests/demo/check_demo.sh"
step_done

part "summary: when each part started and ended, in seconds"
side_summary
if [ "$failed" -ne 0 ]; then
  part "done: FAILED (the failing parts' output is above)"
  exit 1
fi
part "done"
