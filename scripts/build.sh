#!/usr/bin/env bash
# Configures and builds the three trees under build/: the host build (logic
# over the fake desktop, tests, tools), and the Windows DLL for x86_64 and
# i686, cross-built with MinGW-w64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}
jobs=$(nproc)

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
cmake --build "$build/host" -j"$jobs" $(targets "${TIRVALE_HOST_TARGETS:-}")
configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-x86_64.cmake"
cmake --build "$build/win64" -j"$jobs" $(targets "${TIRVALE_WIN64_TARGETS:-}")
if [ "${TIRVALE_SKIP_WIN32:-0}" != 1 ]; then
  configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake"
  cmake --build "$build/win32" -j"$jobs" $(targets "${TIRVALE_WIN32_TARGETS:-}")
fi
