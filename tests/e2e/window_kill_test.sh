#!/usr/bin/env bash
# The Linux program under Xvfb, driven from outside by the keyboard as a user would: a
# directory job set in the settings, its output changed in the field, started with Enter,
# waited for until the caption says it is done, and then the program killed with SIGKILL. The
# settings must hold the choices the job used. Arguments: the program, a scratch folder.
set -euo pipefail
program=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/vstup" "$scratch/config/Vemlor"
export XDG_CONFIG_HOME=$scratch/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
halvic=
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  if [ -n "$halvic" ]; then kill -9 "$halvic" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# A text in PC - Latin 2 and what Windows 1250 makes of it.
printf 'P\xfd\xa1li\xe7 \xa7lu\x9cou\x9fk\xec k\x85\xe5\r\n' >"$scratch/vstup/kun.txt"
expected=$(printf 'P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2\r\n' | od -An -tx1)
printf '[General]\nincode=103\ninsoubor=%s/vstup/*.txt\noutcode=101\noutsoubor=%s/stary\nradio=2\n' \
  "$scratch" "$scratch" >"$scratch/config/Vemlor/Halvic32.conf"

"$program" 2>/dev/null &
halvic=$!

window=$(wait_for_caption "Připraven - Halvic" 30)
focus_window "$window" 20
# The focus starts on "Spustit"; Tab goes to the input path, then to the output path. The
# window takes the keys in the order they are sent.
xdotool key --delay 10 Tab Tab ctrl+a
xdotool type --delay 2 "$scratch/vystup"
xdotool key Return
wait_for_caption "Hotovo - Halvic" 60 >/dev/null
kill -9 "$halvic"
wait "$halvic" 2>/dev/null || true
halvic=

check "kun.txt converted" "$(od -An -tx1 "$scratch/vystup/kun.txt" 2>/dev/null)" "$expected"
value() { sed -n "s/^$1=//p" "$scratch/config/Vemlor/Halvic32.conf"; }
check "outsoubor" "$(value outsoubor)" "$scratch/vystup"
check "insoubor" "$(value insoubor)" "$scratch/vstup/*.txt"
check "incode" "$(value incode)" "103"
check "radio" "$(value radio)" "2"
check "no file left beside the settings" "$(ls -A "$scratch/config/Vemlor")" "Halvic32.conf"
[ "$fail" = 0 ] && echo "a killed window kept the choices of the job it started"
exit "$fail"
