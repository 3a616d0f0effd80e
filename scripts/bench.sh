#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench) and prints their table:
# the checksum against memcpy, the hook's paths against a hook that only
# chains, and the heap allocations on the hook path. Arguments go to the
# benchmark program (e.g. --benchmark_filter=Hook).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build/bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTIRVALE_BUILD_BENCHMARKS=ON -DTIRVALE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build/bench" --target tirvale_bench -j"$(nproc)" >/dev/null
# glibc copies blocks of a few KB and more with `rep movsb`, which on some
# CPUs (this machine's AMD EPYC among them) runs at a twentieth of the speed
# of glibc's own vector loop. Raising the threshold keeps memcpy on the
# vector loop, so that the checksum is held against the fast copy.
export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=2147483647
exec "$build/bench/bench/tirvale_bench" "$@"
