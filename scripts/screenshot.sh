#!/usr/bin/env bash
# Makes docs/screenshot.png (at scale 1) and docs/screenshot-2x.png (QT_SCALE_FACTOR=2) from the
# real window: the program runs under Xvfb, framed by a small window manager so that its
# caption shows, with a settings store of its own (a directory job filled in), and the window
# is captured with its frame as it is drawn.
# Installs through apt-get what it lacks (as root, or through sudo), and builds the program when
# the build directory (HALVIC_BUILD_DIR, default build) has none.
set -euo pipefail
cd "$(dirname "$0")/.."

need=(xvfb xauth imagemagick x11-utils openbox)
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

export XDG_CONFIG_HOME="$work/config" HALVIC_BIN="$PWD/$build/app/halvic"
unset QT_QPA_PLATFORM
for scale in 1 2; do
  name=docs/screenshot.png
  [ "$scale" = 1 ] || name=docs/screenshot-${scale}x.png
  export OUT="$PWD/$name" QT_SCALE_FACTOR=$scale
  xvfb-run -a -s "-screen 0 $((800 * scale))x$((600 * scale))x24" bash -c '
  set -euo pipefail
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  "$HALVIC_BIN" &
  pid=$!
  id=""
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree | awk "/\(\"halvic\" / && /Halvic/ && !found {print \$1; found = 1}")
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "the window did not appear" >&2; kill "$pid" "$wm"; exit 1; }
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
  echo "wrote $name"
done
