# shellcheck shell=bash
# What the end-to-end tests of the window share: a display of their own and the keyboard and
# captions they drive and read through xdotool. Sourced, never run.

# The captions are Czech: xdotool matches them only in a UTF-8 locale, whatever the caller's.
export LC_ALL=C.UTF-8

# A display of the test's own, before anything that shows a window starts; `xvfb` is its
# process, for the test's cleanup.
start_display() {
  exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  # shellcheck disable=SC2034  # the sourcing test kills it
  xvfb=$!
  local display
  read -r display <&3
  export DISPLAY=:$display
}

# Waits up to $2 seconds for a window whose caption is $1 exactly; prints its id. On failure it
# leaves a picture of the screen in $scratch/failure.png and names the windows there.
wait_for_caption() {
  local id
  for _ in $(seq 1 $(($2 * 20))); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.05
  done
  # shellcheck disable=SC2154  # the sourcing test's
  import -window root "$scratch/failure.png" 2>/dev/null || true
  echo "no window \"$1\"; windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
  return 1
}
# Gives window $1 the keyboard and waits up to $2 seconds until it has it.
focus_window() {
  for _ in $(seq 1 $(($2 * 20))); do
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.05
  done
  echo "window $1 never took the focus" >&2
  return 1
}
keys() { xdotool key --delay 60 "$@"; sleep 0.3; }

# Compares what was found with what was expected; `fail`, which the sourcing test exits with,
# becomes 1 at the first difference.
# shellcheck disable=SC2034
fail=0
# shellcheck disable=SC2034
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1"; echo "  got: $2"; echo "  expected: $3"; fail=1; fi; }
