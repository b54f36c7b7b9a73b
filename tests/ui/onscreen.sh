#!/usr/bin/env bash
# Runs a command on an X screen of its own of the given size (onscreen.sh 1280x800 command...), so a window
# can be checked against a real screen's edges. Xvfb picks a free display number itself (-displayfd), so
# runs beside each other do not meet.
set -u
size=$1
shift
number=$(mktemp)
# -terminate: the server also ends when its one client does, should this script be killed first.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -terminate 3>"$number" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$number"' EXIT
for _ in $(seq 100); do
  [ -s "$number" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(head -n1 "$number")
if [ -z "$display" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
