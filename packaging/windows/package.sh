#!/usr/bin/env bash
# The Windows packages from a cross-build: a zip with both programs and the read-me, and an
# installer made by NSIS (makensis) with a Start-menu entry and an uninstaller. The installer
# is then run under Wine, silently, and so is its uninstaller, and what each leaves is checked.
# Argument: the build folder (build-win). Leaves <build>/package/halvic-<version>-win64.zip and
# halvic-<version>-setup.exe.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
out=$build/package
stage=$out/halvic-$version-win64
rm -rf "$out"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/halvic.exe" "$build/app/halvic.exe"
x86_64-w64-mingw32-strip -o "$stage/halvic-cli.exe" "$build/cli/halvic-cli.exe"
# Notepad of old reads CR-LF only.
sed 's/$/\r/' "$here/CTIMNE.txt" > "$stage/CTIMNE.txt"
(cd "$out" && zip -q -r -X "halvic-$version-win64.zip" "halvic-$version-win64")

makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DICON="$here/../../resources/win32/halvic.ico" \
  -DOUTFILE="$out/halvic-$version-setup.exe" "$here/halvic.nsi"

# Installed and uninstalled under Wine, in a prefix of the check's own; Wine's menu builder,
# which would copy the Start-menu entry into the user's real desktop menus, is kept off, and the
# desktop's folders point into the check's own as well, to see that nothing is put there.
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$out/xdg/data XDG_CONFIG_HOME=$out/xdg/config
rm -rf "$out/xdg"
wineboot -i >/dev/null 2>&1
wineserver -w
wine "$out/halvic-$version-setup.exe" /S
wineserver -w
programs=$WINEPREFIX/drive_c/"Program Files"/Halvic
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/"Start Menu"/Programs
for f in halvic.exe halvic-cli.exe CTIMNE.txt uninstall.exe; do
  [ -f "$programs/$f" ] || { echo "package: the installer left no $f" >&2; exit 1; }
done
[ -f "$menu/Halvic.lnk" ] || { echo "package: the installer made no Start-menu entry" >&2; exit 1; }
listed=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvic' /v DisplayName | tr -d '\r')
[[ $listed == *Halvic* ]] || { echo "package: the uninstaller is not listed" >&2; exit 1; }
# The installed halvic-cli converts.
printf '\x9f' > "$out/in.txt"
wine "$programs/halvic-cli.exe" -f cp852 -t cp1250 "Z:$out/in.txt" -o "Z:$out/out.txt"
[ "$(od -An -tx1 "$out/out.txt" | tr -d ' ')" = e8 ] || { echo "package: halvic-cli converts wrong" >&2; exit 1; }
wine "$programs/uninstall.exe" /S
wineserver -w
# NSIS's uninstaller copies itself away and runs from there; give it its time.
for _ in $(seq 1 50); do [ -e "$programs" ] || break; sleep 0.2; done
[ ! -e "$programs" ] || { echo "package: the uninstaller left $(ls "$programs")" >&2; exit 1; }
[ ! -e "$menu/Halvic.lnk" ] || { echo "package: the uninstaller left the Start-menu entry" >&2; exit 1; }
if wine reg query 'HKLM\Software\Vemlor' >/dev/null 2>&1; then
  echo "package: the uninstaller left HKLM\Software\Vemlor" >&2
  exit 1
fi
left=
[ ! -d "$out/xdg" ] || left=$(find "$out/xdg" -type f)
[ -z "$left" ] || { echo "package: Wine put menu entries in the desktop's folders: $left" >&2; exit 1; }
wineserver -k || true
rm -rf "$WINEPREFIX" "$stage" "$out/in.txt" "$out/out.txt" "$out/xdg"
echo "package: $out/halvic-$version-win64.zip and $out/halvic-$version-setup.exe"
