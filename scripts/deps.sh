#!/usr/bin/env bash
# Installs, through apt-get, whatever the build, the tests and the program need and this
# machine lacks, and the packages named as arguments; with --windows first, also what the
# Windows cross-build, its tests under Wine and Xvfb and its packages need
# (scripts/windows.sh). Runs as root, or through sudo.
set -euo pipefail
windows=()
if [ "${1:-}" = --windows ]; then
  shift
  windows=(
    g++-mingw-w64-x86-64-posix googletest
    wine wine64 fonts-wine xvfb xdotool procps
    nsis zip
  )
fi
packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libbenchmark-dev locales
  qt6-base-dev libgl-dev qt6-qpa-plugins fonts-dejavu-core
  libfuse3-dev
  groff gettext
  qt6-translations-l10n
  "${windows[@]}"
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
