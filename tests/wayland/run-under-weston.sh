#!/usr/bin/env bash
# Runs a command as a client of a weston of its own, on Qt's Wayland platform,
# and stops the compositor afterwards. Weston draws into the X server in
# DISPLAY (Xvfb in the tests): its X11 backend gives it a seat, a keyboard and
# a pointer that xdotool drives, as a desktop has; a headless weston has none,
# so no window of it is ever focused. The command itself sees only Wayland.
# Usage: run-under-weston.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
socket="tovlane-weston-$$"
log=$(mktemp)
weston --backend=x11-backend.so --no-config --socket="$socket" --width=1280 --height=800 \
  --idle-time=0 >"$log" 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -f "$log"' EXIT

for _ in $(seq 200); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  kill -0 "$weston" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || { echo "weston did not open $socket" >&2; cat "$log" >&2; exit 1; }

# xdotool still reaches weston's keyboard through the X server.
export TOVLANE_WESTON_X_DISPLAY="$DISPLAY"
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
unset DISPLAY
"$@"
