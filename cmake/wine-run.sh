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
# Wine names Unix files in the locale's character set: in one that is not UTF-8 (the C locale of
# a bare environment) no name outside ASCII could be made. The language stays the caller's.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  if [ -n "${LC_ALL:-}" ]; then export LC_ALL=C.UTF-8; else export LC_CTYPE=C.UTF-8; fi
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Two tests may find the prefix missing at once; one makes it, the other waits.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
  flock -u 9
fi
exec wine "$program" "$@"
