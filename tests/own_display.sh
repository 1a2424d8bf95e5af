#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (the screen the window tests expect: 1280x1024
# at 96 DPI), so that test programs run side by side never take the focus from each other's
# windows. The server picks a free display itself (-displayfd), so starts at once do not race
# for a number. Exits with the command's status; the server is stopped on every path.
set -euo pipefail
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$number_file"' EXIT
# The server writes its display number once it accepts clients.
until grep -q '^[0-9][0-9]*$' "$number_file"; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "own_display.sh: the X server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$number_file")" "$@"
