#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, where it is missing.
# Safe to run again: it installs nothing that is already there. Runs as root
# or through sudo, with no questions asked (CI has no terminal).
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake make g++ clang libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libstb-dev \
           libvncserver-dev libgvnc-1.0-dev freerdp2-dev pkg-config libcli11-dev nlohmann-json3-dev \
           g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 xvfb xdotool x11-utils libx11-dev libxfixes-dev \
           chromium; do
  have_pkg "$pkg" || need+=("$pkg")
done
# Node.js and npm for the browser viewer's noVNC; a machine may have them
# from elsewhere than Debian.
command -v npm >/dev/null || need+=(nodejs npm)

# The sanitizer and fuzzer run-times of clang come in a package named after
# its major version, which must be the installed clang's.
clang_rt() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n1)
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}
rt=$(clang_rt || true)
[ -z "$rt" ] || have_pkg "$rt" || need+=("$rt")

# The i686 build's suite runs under 32-bit Wine, which comes through
# multiarch. The architecture has to be known to apt before wine32:i386 can
# be asked for, hence the update after adding it.
add_i386=0
if [ "$(dpkg --print-architecture)" = amd64 ] && ! have_pkg wine32:i386; then
  need+=(wine32:i386)
  dpkg --print-foreign-architectures | grep -qx i386 || add_i386=1
fi

SUDO=()
[ "$(id -u)" -eq 0 ] || SUDO=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg (an unattended upgrade, a second worktree's set-up) may
# hold the lock: wait for it rather than fail.
apt=("${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
apt_install() {
  echo "setup: installing $*"
  "${apt[@]}" install -y -qq "$@" </dev/null >/dev/null
}
if [ ${#need[@]} -gt 0 ]; then
  [ "$add_i386" = 0 ] || "${SUDO[@]}" dpkg --add-architecture i386
  "${apt[@]}" update -qq </dev/null
  apt_install "${need[@]}"
fi
# A clang installed just now says its version only now.
if [ -z "$rt" ]; then
  rt=$(clang_rt) || { echo "setup: cannot tell the version of clang" >&2; exit 1; }
  have_pkg "$rt" || apt_install "$rt"
fi

# noVNC for the browser viewer test, at the version tests/viewer pins in its
# package-lock.json, installed beside it; nothing is fetched at test time.
root=$(cd "$(dirname "$0")/.." && pwd)
viewer=$root/tests/viewer
want=$(cd "$viewer" && node -p "require('./package-lock.json').packages['node_modules/@novnc/novnc'].version")
have=$(cd "$viewer" && node -p "require('./node_modules/@novnc/novnc/package.json').version" 2>/dev/null || true)
if [ "$want" != "$have" ]; then
  echo "setup: installing noVNC $want for the viewer test"
  (cd "$viewer" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error </dev/null >/dev/null)
fi
