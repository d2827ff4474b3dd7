#!/usr/bin/env bash
# `make run`: the window when a display is there, the terminal player otherwise.
set -euo pipefail
build=${1:-build}
demo=res/demo.mod
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/app/corvina" ]; then
  exec "$build/app/corvina"
fi
if [ -x "$build/app/corvina-cli" ]; then
  exec "$build/app/corvina-cli" play "$demo"
fi
echo "run: no player has been built yet" >&2
exit 1
