#!/usr/bin/env bash
# The one test command: installs what is missing, builds everything, then
# runs the host suite and the Wine end-to-end suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIRVALE_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

echo "== host tests"
ctest --test-dir "$build/host" --output-on-failure -j"$(nproc)" --timeout 300
echo "== Windows tests under Wine (x86_64)"
ctest --test-dir "$build/win64" --output-on-failure --timeout 600
# No 32-bit Wine here: the i686 build gets the checks that need no Windows
# (exports, shared section, imports, stdcall linking, find_package).
echo "== Windows image checks (i686)"
ctest --test-dir "$build/win32" --output-on-failure --timeout 600
