#!/usr/bin/env bash
# Configures and builds the three trees under build/: the host build (logic
# over the fake desktop, tests, tools), and the Windows DLL for x86_64 and
# i686, cross-built with MinGW-w64. The three build side by side; each
# one's output goes to build/logs/ and is printed if it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}
jobs=$(nproc)
# shellcheck source=lib/side_by_side.sh
source "$root/scripts/lib/side_by_side.sh"
side_dir "$build/logs"

configure() { # dir, extra args...
  local dir=$1; shift
  cmake -S "$root" -B "$build/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVALE_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
}

# TIRVALE_HOST_TARGETS / TIRVALE_WIN64_TARGETS name what to build (all when
# unset), TIRVALE_WIN32_TARGETS likewise; TIRVALE_SKIP_WIN32=1 leaves the
# i686 tree out. The demo uses them to
# build only what it runs.
targets() { [ -n "$1" ] && printf -- '--target %s ' $1; }

configure host
# The Windows trees look for the host's X cursor reader when they are
# configured (the faithfulness scenario takes its truth from it): it is
# built first, on its own, when the whole host tree is wanted.
if [ -z "${TIRVALE_HOST_TARGETS:-}" ] && cmake --build "$build/host" --target help | grep -qw xcursor_probe; then
  cmake --build "$build/host" -j"$jobs" --target xcursor_probe >"$build/logs/host-xcursor.log" 2>&1 ||
    { cat "$build/logs/host-xcursor.log"; exit 1; }
fi
configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86_64.cmake"
[ "${TIRVALE_SKIP_WIN32:-0}" = 1 ] || configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake"

# Each build asks for all the cores: while one links or waits, the others
# have them.
side_quiet "build host" cmake --build "$build/host" -j"$jobs" $(targets "${TIRVALE_HOST_TARGETS:-}")
side_quiet "build win64" cmake --build "$build/win64" -j"$jobs" $(targets "${TIRVALE_WIN64_TARGETS:-}")
[ "${TIRVALE_SKIP_WIN32:-0}" = 1 ] ||
  side_quiet "build win32" cmake --build "$build/win32" -j"$jobs" $(targets "${TIRVALE_WIN32_TARGETS:-}")
side_wait
