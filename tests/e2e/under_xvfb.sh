#!/usr/bin/env bash
# Runs a test program on a display of its own, Qt drawing on it through X as it does on a
# desktop (not offscreen): windows are mapped, activated and given the keyboard by the X server.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
start_display
# shellcheck disable=SC2154  # set by start_display
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$@"
