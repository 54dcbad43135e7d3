#!/usr/bin/env bash
# Builds Norvela and starts it. Without a display it runs under a virtual X server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
pkgs=("${BUILD_PACKAGES[@]}" xdg-utils)   # xdg-utils: the editor and links are opened through the desktop
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || pkgs+=(xvfb xauth)
bash "$ROOT/scripts/deps.sh" "${pkgs[@]}"
configure_and_build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DNORVELA_TESTS=OFF
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$ROOT/build/app/norvela"
fi
echo "No display found: starting Norvela under a virtual X server (xvfb-run); its window is not visible here."
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$ROOT/build/app/norvela"
