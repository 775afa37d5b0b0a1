#!/usr/bin/env bash
# Sets up, builds and starts OrvantaModel on the desktop. Without a working
# display it draws the main window into build/main-window.png instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake --preset default
# Only what the program runs: the bundle (the application, its engines and
# resources). ./test.sh builds everything else.
cmake --build --preset default --target ov_bundle

display_works() {
  if [ -n "${DISPLAY:-}" ]; then
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
  fi
  [ -n "${WAYLAND_DISPLAY:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/${WAYLAND_DISPLAY}" ]
}

if display_works; then
  exec build/bundle/bin/OrvantaModel "$@"
fi
echo "run.sh: OrvantaModel needs a desktop session (or run it under xvfb-run: xvfb-run -s '-screen 0 1280x800x24' ./run.sh)." >&2
build/bundle/bin/OrvantaModel --snapshot build/main-window.png "$@"
echo "run.sh: without a display, the main window was drawn into build/main-window.png" >&2
