#!/usr/bin/env bash
# The one test command: installs what is missing, builds everything, then
# runs the host suite, the Wine end-to-end suite of each architecture, the
# sanitizer builds and the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}

# Each part says when it starts, in seconds since the command began, so that
# a log shows where the time goes.
part() { echo "== $* (at ${SECONDS}s)"; }

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

part "host tests"
ctest --test-dir "$build/host" --output-on-failure -j"$(nproc)" --timeout 300
part "Windows tests under Wine (x86_64)"
ctest --test-dir "$build/win64" --output-on-failure --timeout 600
# The same suite for the i686 build: its DLL with 32-bit test programs under
# 32-bit Wine, plus the stdcall link check.
part "Windows tests under Wine (i686)"
ctest --test-dir "$build/win32" --output-on-failure --timeout 600

# Sanitizer builds, each in a tree of its own. build/asan builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer (with Clang, so that its
# fuzz targets are libFuzzer programs that CTest gives a short run); the
# ThreadSanitizer stress test already ran above, from its entry in the host
# suite, in build/host/tsan-stress.
part "host tests under AddressSanitizer and UndefinedBehaviorSanitizer, short fuzz runs"
san_cc=() ; command -v clang++ >/dev/null && san_cc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
cmake -S "$root" -B "$build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVALE_SANITIZE=address,undefined \
  "${san_cc[@]}" >/dev/null
cmake --build "$build/asan" -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$build/asan" --output-on-failure -j"$(nproc)" --timeout 600

# The demo once, on what is built: the watch tool's table and files for a
# real pointer tour, and the contact sheet.
part "the demo"
bash "$root/tests/demo/check_demo.sh"
part "done"
