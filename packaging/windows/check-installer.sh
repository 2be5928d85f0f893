#!/usr/bin/env bash
# The installer under Wine, in a prefix of the check's own: installed for the user alone and for
# all users, silently, each checked for what it puts where (files, registry, Start menu, "Open
# with", "Send to") and that its uninstaller leaves the prefix as it found it; then both at once,
# where the uninstaller of one leaves the other whole. A file opened with the installed window as
# "Open with" opens it (under Xvfb) fills its input field.
# Arguments: the installer and a scratch folder (emptied). Exits 1 after naming every failure.
set -euo pipefail
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)

# Wine's menu builder, which would copy the Start-menu entries into the user's real desktop
# menus, is kept off, and the desktop's folders point into the scratch folder as well, to see
# that nothing is put there.
export WINEPREFIX=$scratch/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$scratch/xdg/data XDG_CONFIG_HOME=$scratch/xdg/config
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
wineboot -i >/dev/null 2>&1
wineserver -w
# Every Windows program through the tests' runner, which runs one again when Wine's loader died
# before it started.
export HALVIC_WINEPREFIX=$WINEPREFIX
wine() { "$here/../../cmake/wine-run.sh" "$@"; }
drive=$WINEPREFIX/drive_c

failures=0
fail() {
  echo "check-installer: $*" >&2
  failures=$((failures + 1))
}

# Runs a Windows command and waits until Wine is done with it, its registry written out.
run() {
  wine "$@"
  wineserver -w
}

# The prefix's files (without the temporary folders, where NSIS's uninstaller leaves the copy it
# runs from until the next boot) and its registry, HKLM and HKCU, one line a key or value. Wine
# rewrites the hardware's keys at each start (System\..., NetworkCards); they are left out.
files() { (cd "$drive" && find . -path ./users/\*/Temp -prune -o -path ./windows/temp -prune -o -print | sort); }
hive() {
  awk -v hive="$1" '
    /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key)
            skip = key ~ /^\[System\\\\/ || key ~ /NetworkCards\]$/
            if (!skip) print hive " " key
            next }
    /^#time=/ || /^$/ { next }
    !skip { print hive " " key " " $0 }' "$WINEPREFIX/$2"
}
state() { files; hive HKLM system.reg; hive HKCU user.reg; }

# A value as reg.exe reads it, or nothing.
value() {  # value KEY NAME ("" for the default value)
  local out
  if [ -z "$2" ]; then
    out=$(wine reg query "$1" /ve 2>/dev/null) || return 0
  else
    out=$(wine reg query "$1" /v "$2" 2>/dev/null) || return 0
  fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    [^ ].*    REG_[A-Z_]*    \{0,1\}//p' | head -1
}
has_value() {
  if [ -z "$2" ]; then wine reg query "$1" /ve >/dev/null 2>&1; else wine reg query "$1" /v "$2" >/dev/null 2>&1; fi
}

user=$(wine cmd /c 'echo %USERNAME%' | tr -d '\r')
home="C:\\users\\$user"
home_unix=$drive/users/$user
sendto_unix="$home_unix/AppData/Roaming/Microsoft/Windows/SendTo/Halvic.lnk"
per_user_dir="$home\\AppData\\Local\\Programs\\Halvic"
all_users_dir='C:\Program Files\Halvic'

# What one install must have put, given its root key (HKCU or HKLM), its folder (Windows and
# Unix) and its Start-menu folder.
check_install() {  # check_install ROOT DIR UNIX_DIR UNIX_MENU
  local root=$1 dir=$2 unix_dir=$3 menu=$4 command
  for f in halvic.exe halvic-cli.exe CTIMNE.txt uninstall.exe; do
    [ -f "$unix_dir/$f" ] || fail "$root: the installer left no $f in $dir"
  done
  [ -f "$menu/Halvic.lnk" ] || fail "$root: the installer made no Start-menu entry in $menu"
  [ -f "$sendto_unix" ] || fail "$root: the installer made no Send to entry"
  # A link keeps its target's path as the system's code page writes it.
  grep -a -q -F "$dir\\halvic.exe" "$sendto_unix" 2>/dev/null ||
    fail "$root: the Send to entry does not lead to $dir\\halvic.exe"
  local classes="$root\\Software\\Classes" want="\"$dir\\halvic.exe\" \"%1\""
  for key in "Applications\\halvic.exe" Vemlor.Halvic.txt; do
    command=$(value "$classes\\$key\\shell\\open\\command" "")
    [ "$command" = "$want" ] || fail "$root: $key opens with [$command], not [$want]"
  done
  has_value "$classes\\Applications\\halvic.exe\\SupportedTypes" .txt ||
    fail "$root: Applications\\halvic.exe does not name .txt among its types"
  has_value "$classes\\.txt\\OpenWithProgids" Vemlor.Halvic.txt ||
    fail "$root: .txt does not offer Vemlor.Halvic.txt to open it"
  local uninstall="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvic"
  [ "$(value "$uninstall" DisplayName)" = Halvic ] || fail "$root: the uninstaller is not listed"
  [ "$(value "$uninstall" QuietUninstallString)" = "\"$dir\\uninstall.exe\" /S" ] ||
    fail "$root: the quiet uninstall command is not \"$dir\\uninstall.exe\" /S"
}

check_per_user() {
  check_install HKCU "$per_user_dir" "$home_unix/AppData/Local/Programs/Halvic" \
    "$home_unix/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
}
check_all_users() {
  check_install HKLM "$all_users_dir" "$drive/Program Files/Halvic" \
    "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
}

# A .txt file opened with Halvic as the shell does it, by the registered command with the
# file's path in place of %1, fills the window's input field: a single-file job started by Alt+S
# converts that file. The window runs on a display of the check's own.
open_with() {
  local command program text settings='HKCU\Software\Vemlor\Halvic32'
  command=$(value 'HKCU\Software\Classes\Applications\halvic.exe\shell\open\command' "")
  program=${command#\"}
  program=${program%%\"*}
  [ "$command" = "\"$program\" \"%1\"" ] || { fail "no command to open a file with: [$command]"; return; }
  text="$scratch/dopis pánovi.txt"
  printf '\x9f' > "$text"
  # From PC - Latin 2 to Windows 1250, one file, into a file that is not there yet.
  wine reg add "$settings" /v incode /t REG_DWORD /d 103 /f >/dev/null
  wine reg add "$settings" /v outcode /t REG_DWORD /d 101 /f >/dev/null
  wine reg add "$settings" /v radio /t REG_DWORD /d 1 /f >/dev/null
  wine reg add "$settings" /v outsoubor /t REG_SZ /d "Z:${scratch//\//\\}\\vystup.txt" /f >/dev/null
  (
    # shellcheck source=tests/e2e/lib.sh
    source "$here/../../tests/e2e/lib.sh"
    start_display
    # shellcheck disable=SC2154  # lib.sh's
    trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
    wine "$program" "Z:${text//\//\\}" &
    window=$(wait_for_caption "Připraven - Halvic" 60) || exit 1
    focus_window "$window" 10 || exit 1
    keys alt+s
    wait_for_caption "Hotovo - Halvic" 30 >/dev/null || exit 1
    keys alt+k
    wineserver -w
  ) || fail "the window opened with a file did not run its job"
  [ "$(od -An -tx1 "$scratch/vystup.txt" 2>/dev/null | tr -d ' ')" = e8 ] ||
    fail "the window opened with \"$text\" did not convert it"
  # The window's choices are the user's and stay after an uninstall; here they go, so that the
  # prefix can be compared with what it was.
  wine reg delete "$settings" /f >/dev/null
  wineserver -w
  rm -f "$text" "$scratch/vystup.txt"
}

# Runs the uninstaller as Windows' programs list runs it, quietly.
uninstall() {  # uninstall ROOT
  local command
  command=$(value "$1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvic" QuietUninstallString)
  [ -n "$command" ] || { fail "$1: no quiet uninstall command to run"; return; }
  # "C:\...\uninstall.exe" /S, as Windows splits it.
  local program=${command#\"}
  program=${program%%\"*}
  run "$program" /S
}

# The state now against one kept before, in a few readable lines.
same_state() {  # same_state WHAT BEFORE
  state > "$scratch/now"
  local changes
  changes=$(diff "$2" "$scratch/now" | grep '^[<>]' | head -20 || true)
  [ -z "$changes" ] || fail "$1:"$'\n'"$changes"
}

# Windows always has HKCU\Software\Classes; a new Wine prefix makes it at the first look.
run reg add 'HKCU\Software\Classes' /f >/dev/null
state > "$scratch/fresh"
# The lines of one root key in a state kept after an install are as they were before any.
untouched() {  # untouched ROOT WHAT STATE
  local changed
  changed=$(diff <(grep "^$1 " "$scratch/fresh") <(grep "^$1 " "$3") | grep '^[<>]' | head -5 || true)
  [ -z "$changed" ] || fail "$2 changed $1:"$'\n'"$changed"
}

echo "== for the user alone, no administrator's places (/S /currentuser)"
run "$setup" /S /currentuser
state > "$scratch/per-user"
check_per_user
# Only the user's own: no HKLM key or value changed, no file outside the user's profile.
untouched HKLM "the install for the user alone" "$scratch/per-user"
outside=$(diff <(grep '^\./' "$scratch/fresh" | grep -v "^\./users/$user/") \
  <(grep '^\./' "$scratch/per-user" | grep -v "^\./users/$user/") | grep '^[<>]' | head -5 || true)
[ -z "$outside" ] || fail "the install for the user alone put files outside the profile:"$'\n'"$outside"
# The installed halvic-cli converts.
printf '\x9f' > "$scratch/in.txt"
wine "$home_unix/AppData/Local/Programs/Halvic/halvic-cli.exe" -f cp852 -t cp1250 \
  "Z:$scratch/in.txt" -o "Z:$scratch/out.txt"
[ "$(od -An -tx1 "$scratch/out.txt" | tr -d ' ')" = e8 ] || fail "the installed halvic-cli converts wrong"
open_with
uninstall HKCU
same_state "the uninstaller of the install for the user alone left a change" "$scratch/fresh"

echo "== for all users (/S /ALLUSERS)"
run "$setup" /S /ALLUSERS
state > "$scratch/all-users"
check_all_users
untouched HKCU "the install for all users" "$scratch/all-users"

echo "== both, the one for the user alone removed first"
run "$setup" /S /CurrentUser
check_per_user
uninstall HKCU
# The install for all users is as it was, its Send to entry leading to it again.
same_state "the uninstaller for the user alone changed the install for all users" "$scratch/all-users"
check_all_users
uninstall HKLM
same_state "the uninstaller of the install for all users left a change" "$scratch/fresh"

left=
[ ! -d "$scratch/xdg" ] || left=$(find "$scratch/xdg" -type f)
[ -z "$left" ] || fail "Wine put menu entries in the desktop's folders: $left"
wineserver -k 2>/dev/null || true
if [ "$failures" != 0 ]; then
  echo "check-installer: $failures check(s) failed" >&2
  exit 1
fi
rm -rf "$scratch"
echo "check-installer: both installs and their uninstallers are as they should be"
