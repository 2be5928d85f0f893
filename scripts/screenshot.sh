#!/usr/bin/env bash
# Makes docs/screenshot.png (at scale 1) and docs/screenshot-2x.png (QT_SCALE_FACTOR=2) from the
# real window, and docs/screenshot-dialog.png of its input's file dialog: the program runs under
# Xvfb, framed by a small window manager so that its caption shows, with a settings store of its
# own (a directory job filled in), and the window is captured with its frame as it is drawn.
# Installs through apt-get what it lacks (as root, or through sudo), and builds the program when
# the build directory (HALVIC_BUILD_DIR, default build) has none.
set -euo pipefail
cd "$(dirname "$0")/.."

need=(xvfb xauth imagemagick x11-utils openbox xdotool)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=${HALVIC_BUILD_DIR:-build}
if [ ! -x "$build/app/halvic" ]; then
  scripts/deps.sh
  cmake -S . -B "$build" -G Ninja
  cmake --build "$build" --target halvic
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Vemlor" docs
cat > "$work/config/Vemlor/Halvic32.conf" <<'EOF'
[General]
incode=103
outcode=101
insoubor=/home/jana/dopisy/*.txt
outsoubor=/home/jana/dopisy-1250
radio=2
EOF

export HALVIC_BIN="$PWD/$build/app/halvic"
unset QT_QPA_PLATFORM
# Runs the program on a display of $2 x $3 with the store in $work/$1, sends it the keys $KEYS
# (none: the main window as it opens), and captures the window whose caption holds $SHOWN, with
# its frame, into $OUT.
shoot() {
  XDG_CONFIG_HOME="$work/$1" xvfb-run -a -s "-screen 0 $2x$3x24" bash -c '
  set -euo pipefail
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  "$HALVIC_BIN" &
  pid=$!
  find_window() {
    id=""
    for _ in $(seq 100); do
      id=$(xwininfo -root -tree |
           awk -v shown="$1" "/\(\"halvic\" / && index(\$0, shown) && !found {print \$1; found = 1}")
      [ -n "$id" ] && return 0
      sleep 0.1
    done
    echo "no window \"$1\" appeared" >&2
    kill "$pid" "$wm"
    exit 1
  }
  find_window Halvic
  if [ -n "${KEYS:-}" ]; then
    sleep 1
    xdotool windowfocus --sync "$id"
    for key in $KEYS; do xdotool key "$key"; sleep 0.3; done
    find_window "$SHOWN"
  fi
  sleep 1  # let it finish drawing
  # The frame the manager drew around the window, title bar and borders included.
  frame=$(xwininfo -tree -id "$id" | awk "/Parent window id/ {print \$4}")
  geometry=$(xwininfo -id "$frame")
  x=$(awk "/Absolute upper-left X/ {print \$4}" <<<"$geometry")
  y=$(awk "/Absolute upper-left Y/ {print \$4}" <<<"$geometry")
  w=$(awk "/Width:/ {print \$2}" <<<"$geometry")
  h=$(awk "/Height:/ {print \$2}" <<<"$geometry")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$OUT"
  kill "$pid" "$wm"
  wait "$pid" || true
'
}

for scale in 1 2; do
  name=docs/screenshot.png
  [ "$scale" = 1 ] || name=docs/screenshot-${scale}x.png
  OUT="$PWD/$name" QT_SCALE_FACTOR=$scale shoot config $((800 * scale)) $((600 * scale))
  echo "wrote $name"
done

# The input's dialog over an old archive unpacked here: names in code page 852 and Windows 1250
# bytes beside one in UTF-8, the dialog opened by keys from the window in its single-file mode.
archive=$work/jana/archiv
mkdir -p "$archive/$(printf 'p\xfd\xa1lohy')" "$work/dialog/Vemlor"
for name in 'dopis \x9fern\xec.txt' '\xfa\xe8et 1995.txt' 'poznámky.txt' 'pozv\xa0nka.htm' \
            'seznam.txt'; do
  printf 'Ahoj\r\n' >"$archive/$(printf '%b' "$name")"
done
touch -d '1999-03-14 10:21' "$archive"/* "$archive"/*/
printf '[General]\nincode=103\ninsoubor=%s/\noutcode=101\noutsoubor=%s/dopis.txt\nradio=1\n' \
  "$archive" "$work/jana" >"$work/dialog/Vemlor/Halvic32.conf"
# From "Spustit", six Tabs reach the input's "...".
OUT="$PWD/docs/screenshot-dialog.png" QT_SCALE_FACTOR=1 SHOWN="Výběr vstupního" \
  KEYS="Tab Tab Tab Tab Tab Tab space Down Down Down" shoot dialog 800 600
echo "wrote docs/screenshot-dialog.png"
