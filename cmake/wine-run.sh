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
# No menu builder: it would copy Start-menu entries into the user's real desktop menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
# Now and then Wine's own loader dies of a signal before the program has started. A Windows
# program's crash never shows so: Wine turns it into an exit status (an access violation, 5), and
# this program's own statuses above 128 are 130 and 143. Such a run is said and made once more;
# every other status is the program's, as it is.
# The prefix's server is kept for a while after its last program: one that is shutting down as
# the next test starts refuses it ("cannot connect"), which a loaded machine makes likely. A
# server already running makes this a no-op.
wineserver -p20 2>/dev/null || true
status=0
wine "$program" "$@" || status=$?
if [ "$status" -gt 128 ] && [ "$status" -ne 130 ] && [ "$status" -ne 143 ]; then
  echo "wine-run: Wine died of signal $((status - 128)); running $program once more" >&2
  status=0
  wine "$program" "$@" || status=$?
fi
exit "$status"
