#!/usr/bin/env bash
# Starts the program in FOLDER under a private X server, inside the caller's fresh network
# namespace, waits until a window titled TITLE (a start-up box, or the main window) is on the
# screen, sends SIGNAL and waits for the end.
# Prints "exit STATUS MILLISECONDS" (status 124 when the program did not end within PATIENCE s).
#   signal_during_box.sh FOLDER XWINDOW TITLE SIGNAL PATIENCE
set -euo pipefail
dir="$1" xwindow="$2" title="$3" sig="$4" patience="$5"
ip link set lo up

source "$(dirname "${BASH_SOURCE[0]}")/../../private_x.sh"
app=""
# The server is waited for, so that the next run never meets its display half gone.
finish() {
  set +e
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
trap finish EXIT
for _ in $(seq 300); do [ -s "$dir/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$dir/display")"

"$dir/norvela" >"$dir/run.log" 2>&1 & app=$!
found=""
for _ in $(seq 600); do
  if "$xwindow" "$title" geometry >/dev/null 2>&1; then found=1; break; fi
  kill -0 $app 2>/dev/null || { echo "program ended before its box showed:" >&2; cat "$dir/run.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$found" ] || { echo "no box titled $title" >&2; exit 1; }

start=$(date +%s%N)
kill -s "$sig" $app
status=124
for _ in $(seq $((patience * 20))); do
  if ! kill -0 $app 2>/dev/null; then
    set +e; wait $app; status=$?; set -e
    break
  fi
  sleep 0.05
done
end=$(date +%s%N)
[ $status -eq 124 ] || app=""
echo "exit $status $(( (end - start) / 1000000 ))"
