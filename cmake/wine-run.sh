#!/usr/bin/env bash
# Runs a cross-built program under Wine, in the Wine prefix of the build folder it lies in
# (never the user's ~/.wine), made once, quietly. CTest uses this as its emulator.
set -euo pipefail
program=$1
shift
dir=$(cd "$(dirname "$program")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ -f "$dir/CMakeCache.txt" ] || dir=$(cd "$(dirname "$program")" && pwd)
export WINEPREFIX=${HALVIC_WINEPREFIX:-$dir/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Two tests may find the prefix missing at once; one makes it, the other waits.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
  flock -u 9
fi
exec wine "$program" "$@"
