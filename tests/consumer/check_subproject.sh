#!/usr/bin/env bash
# Configures the parent project (tests/consumer/parent) over this source tree
# with GoogleTest and Google Benchmark out of reach, builds its programs and
# checks that its tests are its own: tirvale adds none to a parent, and, in
# a Windows build, that tirvale_deploy put tirvale.dll beside its controller.
#
#   check_subproject.sh TIRVALE_SOURCE WORK_DIR PARENT_SOURCE TOOLCHAIN_FILE
set -euo pipefail
tirvale=$1 work=$2 parent=$3 toolchain=$4
rm -rf "$work"
mkdir -p "$work"

args=(-S "$parent" -B "$work" -DTIRVALE_SOURCE_DIR="$tirvale" -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
[ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
targets=(receiver)
[ -n "$toolchain" ] && targets+=(watcher)
cmake --build "$work" --target "${targets[@]}" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "FAIL: build"; exit 1; }
echo "built: ${targets[*]}"
if [ -n "$toolchain" ]; then
  [ -f "$work/tirvale.dll" ] || { echo "FAIL: tirvale_deploy left no tirvale.dll beside watcher.exe"; exit 1; }
  echo "beside watcher.exe: tirvale.dll"
fi

tests=$(ctest --test-dir "$work" -N | sed -n 's/^ *Test *#[0-9]*: //p' | xargs)
[ "$tests" = parent.receiver ] || { echo "FAIL: the parent's tests are '$tests', not its own one"; exit 1; }
echo "the parent's tests: $tests"
[ -n "$toolchain" ] || "$work/receiver" || { echo "FAIL: the receiver did not read its record"; exit 1; }
echo PASS
