#!/usr/bin/env bash
# The Windows packages from a cross-build: a zip with both programs and the read-me, and an
# installer made by NSIS (makensis), for all users or for one, with a Start-menu entry, "Open
# with" and "Send to" and an uninstaller. The installer and its uninstallers are then run under
# Wine, silently, and what each leaves is checked (check-installer.sh).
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

"$here/check-installer.sh" "$out/halvic-$version-setup.exe" "$out/check"
rm -rf "$stage"
echo "package: $out/halvic-$version-win64.zip and $out/halvic-$version-setup.exe"
