# Sourced by the drivers that run the program under X: a runtime folder in $dir, the X keyboard
# library's counted strings allowed under the sanitizers, and a private X server started on a free
# display, its process id in $xvfb. The caller sets its own trap and waits for $dir/display.
mkdir -p -m 0700 "$dir/runtime"
export XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=xcb
# The X keyboard library hands strndup a counted buffer without a terminator: legal, but strict
# string checks of a sanitized build take it for an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"
fi
# The server listens only on its abstract socket, which belongs to the caller's network namespace:
# nothing of it lies in the shared /tmp/.X11-unix, so servers of runs at once never meet, whatever
# display number each picks. A server that resets when its last client goes can lose the signal
# that ends it, and refuses connections while it resets: it never resets.
exec 3>"$dir/display"
Xvfb -displayfd 3 -nolisten tcp -nolisten unix -noreset -screen 0 1024x768x24 >"$dir/xvfb.log" 2>&1 &
xvfb=$!
