#!/usr/bin/env bash
# Runs the program twice in FOLDER under a private X server, inside the caller's fresh network
# namespace: the first run is moved, resized and closed like a user would; the second run reports
# where its window opened and is closed again. Prints "reopened X Y W H".
#   run_twice.sh FOLDER PROGRAM XWINDOW X Y W H
set -euo pipefail
dir="$1" exe="$2" xwindow="$3"
x="$4" y="$5" w="$6" h="$7"
ip link set lo up

source "$(dirname "${BASH_SOURCE[0]}")/../private_x.sh"
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 300); do [ -s "$dir/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$dir/display")"

# Waits until the window is on the screen; the program needs a moment to start.
czekaj_na_okno() {
  for _ in $(seq 600); do
    "$xwindow" Norvela geometry >/dev/null 2>&1 && return 0
    kill -0 "$1" 2>/dev/null || { echo "program ended early" >&2; return 1; }
    sleep 0.1
  done
  echo "no window" >&2; return 1
}

"$dir/norvela" >"$dir/run1.log" 2>&1 & app=$!
czekaj_na_okno $app
"$xwindow" Norvela move "$x" "$y" "$w" "$h"
"$xwindow" Norvela close
timeout 60 tail --pid=$app -f /dev/null
wait $app

"$dir/norvela" >"$dir/run2.log" 2>&1 & app=$!
czekaj_na_okno $app
echo "reopened $("$xwindow" Norvela geometry)"
"$xwindow" Norvela close
timeout 60 tail --pid=$app -f /dev/null
wait $app
