#!/usr/bin/env bash
# Makes docs/screenshot-windows.png from the real halvic.exe: the program runs under Wine in
# one of Wine's virtual desktops, which draws the window's frame and caption as Windows does,
# on Xvfb, with a Wine prefix of its own whose registry holds a directory job, and the desktop
# is captured and cut to the window. Needs the Windows build (scripts/windows.sh, or
# HALVIC_WIN_BUILD_DIR, default build-win) and what scripts/deps.sh --windows installs, with
# ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${HALVIC_WIN_BUILD_DIR:-build-win}
[ -f "$build/app/halvic.exe" ] || { echo "no $build/app/halvic.exe: run scripts/windows.sh" >&2; exit 1; }
work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PROGRAM=$PWD/$build/app/halvic.exe OUT=$PWD/docs/screenshot-windows.png
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  set -euo pipefail
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Wine as Debian builds it does not find the Marlett of fonts-wine by itself, with which it
  # draws the caption buttons. (Its Tahoma, which it would take for the dialog font, lacks
  # "ů"; without it the dialog font is the sans-serif face of the system.)
  [ -f /usr/share/wine/fonts/marlett.ttf ] && cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  key="HKCU\\Software\\Vemlor\\Halvic32"
  wine reg add "$key" /v incode /t REG_DWORD /d 103 /f >/dev/null
  wine reg add "$key" /v outcode /t REG_DWORD /d 101 /f >/dev/null
  wine reg add "$key" /v radio /t REG_DWORD /d 2 /f >/dev/null
  wine reg add "$key" /v insoubor /t REG_SZ /d "C:\\Users\\jana\\dopisy\\*.txt" /f >/dev/null
  wine reg add "$key" /v outsoubor /t REG_SZ /d "D:\\dopisy-1250" /f >/dev/null
  wine explorer /desktop=Halvic,640x400 "$PROGRAM" &
  pid=$!
  id=""
  for _ in $(seq 150); do
    id=$(xdotool search --name "^Připraven - Halvic\$" 2>/dev/null | head -1 || true)
    desktop=$(xdotool search --name "^Halvic - Wine desktop\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && [ -n "$desktop" ] && break
    sleep 0.2
  done
  [ -n "$desktop" ] || { echo "the window did not appear" >&2; exit 1; }
  sleep 2  # let it finish drawing
  # The desktop, cut to what differs from its own background: the window with its frame.
  import -window "$desktop" "$OUT.full.png"
  convert "$OUT.full.png" -bordercolor "$(convert "$OUT.full.png" -format "%[pixel:p{0,0}]" info:)" \
    -border 1 -trim +repage "$OUT"
  rm -f "$OUT.full.png"
  kill "$pid" 2>/dev/null || true
'
echo "wrote docs/screenshot-windows.png"
