#!/usr/bin/env bash
# The Windows program end to end, under Wine and Xvfb, driven from outside by the keyboard as a
# user would: F1 for the help box and Escape that does nothing, the settings of a directory job
# in the registry, a new output directory typed into its field reached by its accelerator, the
# tree mode chosen with the arrow keys in the mode group that Tab reaches, the job started with
# Alt+S, the caption waited for until it says the job is done, the outputs checked byte for
# byte, "Konec" pressed by Alt+K, and the settings read back from the registry; then the program
# started with a file's path. Arguments: halvic.exe, a scratch folder, the Wine runner (cmake/wine-run.sh).
# The test has a Wine prefix of its own, made once in the scratch folder, whose Wine starts on
# the test's own display.
set -euo pipefail
program=$1 scratch=$2 runner=$3
export HALVIC_WINEPREFIX=$scratch/../e2e-wineprefix WINEPREFIX=$scratch/../e2e-wineprefix
rm -rf "$scratch"
mkdir -p "$scratch/vstup/pod"
export WINEDEBUG=-all
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
cleanup() {
  kill "${halvic:-}" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# Windows paths of the scratch folder: Wine's Z: drive is the host's root.
win() { printf 'Z:%s' "${1//\//\\}"; }

# Two texts in PC - Latin 2 (CP852) and what Windows 1250 makes of them; a third file that
# the pattern leaves out, and a subdirectory that a directory job passes over.
printf 'P\xfd\xa1li\xe7 \xa7lu\x9cou\x9fk\xec k\x85\xe5\r\n' > "$scratch/vstup/kun.txt"
printf '\xb7\xe0\xa2 \xac\xd2\x9f\r\n\x1a' > "$scratch/vstup/b.txt"
printf 'nechat' > "$scratch/vstup/jine.dat"
printf 'pod' > "$scratch/vstup/pod/c.txt"  # reached by the tree job only
expected_kun=$(printf 'P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2\r\n' | od -An -tx1)
expected_b=$(printf '\xcc\xd3\xf3 \xc8\xcf\xe8\r\n\x1a' | od -An -tx1)

wine_() { "$runner" "$@"; }
key='HKCU\Software\Vemlor\Halvic32'
wine_ reg delete "$key" /f >/dev/null 2>&1 || true
wine_ reg add "$key" /v incode /t REG_DWORD /d 103 /f >/dev/null
wine_ reg add "$key" /v outcode /t REG_DWORD /d 101 /f >/dev/null
wine_ reg add "$key" /v radio /t REG_DWORD /d 2 /f >/dev/null
wine_ reg add "$key" /v insoubor /t REG_SZ /d "$(win "$scratch/vstup")\\*.txt" /f >/dev/null
wine_ reg add "$key" /v outsoubor /t REG_SZ /d "$(win "$scratch/stary")" /f >/dev/null

"$runner" "$program" &
halvic=$!

window=$(wait_for_caption "Připraven - Halvic" 60)
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
# F1 shows the help box, Return closes it; Escape does nothing to the window.
keys F1
wait_for_caption "Info - Halvic" 20 >/dev/null
keys Return
for _ in $(seq 1 50); do xdotool search --name "^Info - Halvic\$" >/dev/null 2>&1 || break; sleep 0.2; done
xdotool search --name "^Info - Halvic\$" >/dev/null 2>&1 && { echo "FAIL: the help box stayed"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
keys Escape
sleep 0.5
wait_for_caption "Připraven - Halvic" 5 >/dev/null
# The focus starts on "Spustit"; the output label's Alt+T goes to the output path, where the
# new directory is typed. Tab goes on to the mode buttons, at the checked one ("celý
# adresář"); the down arrow chooses "rekurzivně"; Tab goes to the input list and shift+Tab back
# to the mode group, at its new choice, as Alt+R chooses it again. Alt+S starts the job.
keys alt+t ctrl+a
xdotool type --delay 30 "$(win "$scratch/vystup")"
sleep 0.3
keys Tab Down Tab shift+Tab alt+r alt+s

wait_for_caption "Hotovo - Halvic" 60 >/dev/null

check "kun.txt converted" "$(od -An -tx1 "$scratch/vystup/kun.txt" 2>/dev/null)" "$expected_kun"
check "b.txt converted" "$(od -An -tx1 "$scratch/vystup/b.txt" 2>/dev/null)" "$expected_b"
check "outputs" "$(cd "$scratch/vystup" && find . -type f | sort | tr '\n' ' ')" "./b.txt ./kun.txt ./pod/c.txt "
check "the old output untouched" "$(ls -d "$scratch/stary" 2>/dev/null || true)" ""

# "Konec" by its accelerator.
keys alt+k
# The program ends some eight seconds after its window closed.
for _ in $(seq 1 100); do kill -0 "$halvic" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$halvic" 2>/dev/null; then echo "FAIL: the program did not end after Konec"; fail=1; fi
wait "$halvic" || true
halvic=  # its number may be another process's by the time the test ends

query() { wine_ reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {$1=""; print substr($0, 2)}'; }
check "incode" "$(query incode)" "REG_DWORD 0x67"
check "outcode" "$(query outcode)" "REG_DWORD 0x65"
check "radio" "$(query radio)" "REG_DWORD 0x3"
check "insoubor" "$(query insoubor)" "REG_SZ $(win "$scratch/vstup")\\*.txt"
check "outsoubor" "$(query outsoubor)" "REG_SZ $(win "$scratch/vystup")"

# "halvic.exe PATH", as "Open with" and "Send to" start it: the file fills the input field and
# takes the single-file mode, which Konec keeps.
"$runner" "$program" "$(win "$scratch/vstup/kun.txt")" &
halvic=$!
window=$(wait_for_caption "Připraven - Halvic" 60)
focus_window "$window" 10
keys alt+k
for _ in $(seq 1 100); do kill -0 "$halvic" 2>/dev/null || break; sleep 0.2; done
wait "$halvic" || true
halvic=
check "the argument's path" "$(query insoubor)" "REG_SZ $(win "$scratch/vstup/kun.txt")"
check "the argument's mode" "$(query radio)" "REG_DWORD 0x1"
[ "$fail" = 0 ] && echo "the window's tree job, chosen and started by the keyboard, its outputs and its settings are right"
exit "$fail"
