#!/usr/bin/env bash
# Builds the Debian package and checks it: the desktop entry, the metainfo, the contents and control
# fields, lintian. Then, as root, installs it with apt, starts the installed program as an ordinary
# user under a private X server inside a fresh network namespace, and removes the package again.
#   package-test.sh [BUILD_DIR]    the package is built by package.sh, in build-pkg or BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh" "${BUILD_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}"
work="$(mktemp -d)"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

fail() { echo "package check FAILED: $*" >&2; exit 1; }
# A step this machine cannot take is skipped, saying why; CI (CI=true) must take every step.
skip() {
  [ "${CI:-}" != true ] || fail "CI=true, but $*"
  echo "SKIPPED $*"
  exit 0
}

echo "== Debian package"
build="${1:-$ROOT/build-pkg}"
bash "$ROOT/scripts/package.sh" ${1:+"$1"} >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "building the package"; }
deb="$(tail -n1 "$work/package.log")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
echo "built $deb"

# --- What the package holds -------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() { # name, extended regular expression the whole value must match
  local value; value="$(field "$1")"
  [[ "$value" =~ ^$2$ ]] || fail "control field $1 is '$value', expected /$2/"
}
expect_field Package norvela
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section net
expect_field Priority optional
expect_field Maintainer '[^<>]+ <[^<>@ ]+@[^<>@ ]+>'
# Dependencies come from the libraries the executable links, with versions.
for lib in libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libsqlite3-0; do
  expect_field Depends ".*\\b$lib \\(>= [0-9][^)]*\\).*"
done
# libmicrohttpd is linked in without HTTPS: neither it nor a TLS library is needed beside.
[[ ! "$(field Depends)" =~ libmicrohttpd|libgnutls ]] || fail "the package depends on $(field Depends)"
[ "$(field Description | wc -l)" -ge 3 ] || fail "the description has no extended text"

dpkg-deb -c "$deb" | awk '{print $1, $6}' >"$work/contents"
expected=(
  usr/bin/norvela
  usr/bin/norvela-service
  usr/lib/systemd/system/norvela.service
  usr/share/doc/norvela/examples/prometheus.yml
  usr/share/doc/norvela/examples/norvela-rules.yml
  usr/share/doc/norvela/examples/norvela.cfg
  usr/share/applications/norvela.desktop
  usr/share/metainfo/test.norvela.norvela.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/norvela.svg
  usr/share/man/man1/norvela.1.gz
  usr/share/doc/norvela/copyright
  usr/share/doc/norvela/changelog.gz
  usr/share/doc/norvela/README.md
  usr/share/doc/norvela/LICENSE
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/norvela.png")
done
for path in "${expected[@]}"; do
  grep -q " \./$path\$" "$work/contents" || fail "the package lacks /$path"
done
# Everything lies under /usr; nothing is set-user-id, set-group-id or writable by others, and the
# window's and the service's executables are the only programs.
! grep -v ' \./usr/\| \./$' "$work/contents" || fail "files outside /usr"
! grep -E '^(...[sS]|......[sS]|........w)' "$work/contents" || fail "special permission bits"
[ "$(grep -c '^-..x' "$work/contents")" -eq 2 ] || fail "other executable files than norvela and norvela-service"
# No maintainer scripts: nothing is run at install, so no capability is granted either.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort >"$work/control"
[ "$(cat "$work/control")" = "$(printf 'control\nmd5sums')" ] || fail "control files: $(tr '\n' ' ' <"$work/control")"

dpkg-deb -x "$deb" "$work/root"
r="$work/root"
desktop-file-validate "$r/usr/share/applications/norvela.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$r/usr/share/metainfo/test.norvela.norvela.metainfo.xml" >"$work/as.log" 2>&1 \
  || { cat "$work/as.log"; fail "appstreamcli validate"; }
for size in 16 22 24 32 48 64 128 256; do
  file -b "$r/usr/share/icons/hicolor/${size}x${size}/apps/norvela.png" | grep -q "PNG image data, $size x $size," \
    || fail "the ${size}x${size} icon is not a $size x $size PNG"
done
# The manual page renders without warnings, and the program's version is the package's.
warnings="$(MANWIDTH=80 man --warnings -l "$r/usr/share/man/man1/norvela.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "manual page: $warnings"
# Its MENU lists the window's menu commands in the order in which app/MainForm.cpp builds them
# (separators left out), so that the page and the program cannot drift apart.
menu_of_program() {
  local source="$ROOT/app/MainForm.cpp" items
  items="$(sed -n 's/.*PopupMenu1->Add(QStringLiteral("[^"]*"), QStringLiteral("\([^"]*\)"));$/\1/p' "$source")"
  [ "$(grep -c 'PopupMenu1->Add(' "$source")" -eq "$(printf '%s\n' "$items" | grep -c .)" ] \
    || fail "the menu check cannot read every menu item of $source"
  printf '%s\n' "$items" | grep -vx -- - || true
}
menu_of_manual() {
  zcat "$1" | awk '/^\.SH /{ menu = $2 == "MENU" } menu && last == ".TP" { sub(/^\.B +/, ""); gsub(/"/, ""); print } { last = $0 }'
}
program_menu="$(menu_of_program)"
manual_menu="$(menu_of_manual "$r/usr/share/man/man1/norvela.1.gz")"
[ "$program_menu" = "$manual_menu" ] \
  || fail "the manual page's MENU lists: $(paste -sd, <<<"$manual_menu"); the program's menu: $(paste -sd, <<<"$program_menu")"
[ "$("$r/usr/bin/norvela" --version | head -n1)" = "Norvela $version" ] || fail "norvela --version"
[ "$("$r/usr/bin/norvela-service" --version)" = "Norvela $version" ] || fail "norvela-service --version"
# The service maps no GUI library, and its examples are what Prometheus takes.
! ldd "$r/usr/bin/norvela-service" | grep -E 'libQt6(Gui|Widgets|DBus)|libX11|libGL' || fail "norvela-service links a GUI library"
ex="$r/usr/share/doc/norvela/examples"
if command -v promtool >/dev/null; then
  promtool check config "$ex/prometheus.yml" >"$work/promtool.log" 2>&1 || { cat "$work/promtool.log"; fail "promtool check config"; }
else
  echo "SKIPPED checking the examples: no promtool (Debian package prometheus)"
fi
if command -v systemd-analyze >/dev/null; then
  systemd-analyze security --offline=true "$r/usr/lib/systemd/system/norvela.service" 2>&1 | tail -n1
fi

# Lintian: no errors; its warnings are printed.
lintian --allow-root "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^E:' "$work/lintian.log" || fail "lintian reports errors"
echo "package contents, control fields, desktop entry, metainfo, manual page and lintian: fine"

# --- Installed, as a user would run it ---------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  skip "installing the package: needs root (apt, and a user of its own to run it as)"
fi
# One installing run at a time on this machine; apt waits for another user of dpkg.
exec 9>/run/lock/norvela-package-test.lock
flock 9
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }
if dpkg-query -W -f='${Status}' norvela 2>/dev/null | grep -q 'install ok installed'; then
  skip "installing the package: a norvela package is already installed here; left as it is"
fi

# The tool that closes a window as a window manager would (the notice box, the main window).
g++ -O1 -o "$work/xwindow" "$ROOT/tests/storage/xwindow.cpp" -lX11

installed=0
remove_package() {
  [ "$installed" -eq 1 ] || return 0
  apt_get purge norvela >/dev/null
  installed=0
}
trap 'remove_package; rm -rf "$work"' EXIT
echo "== installing $deb with apt"
apt_get install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt-get install"; }
installed=1
dpkg -L norvela >"$work/installed-files"
exe="$(command -v norvela)" || fail "norvela is not on the PATH"
[ "$exe" = /usr/bin/norvela ] || fail "norvela installed as $exe"
[ "$(norvela --version | head -n1)" = "Norvela $version" ] || fail "installed norvela --version"
# The menu entry starts what is installed.
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/norvela.desktop)"

# The user's home, empty: no configuration anywhere.
home="$work/home"
mkdir -m 0700 "$home"
chown nobody:nogroup "$home"
user_run() {
  # Runs as nobody inside the fresh network namespace, under its private X server: the menu
  # entry's command in the home folder, as a desktop would start it.
  set -euo pipefail
  cd "$HOME"
  mkdir -m 0700 runtime
  export XDG_RUNTIME_DIR="$HOME/runtime" QT_QPA_PLATFORM=xcb
  $EXEC_LINE >"$HOME/run.log" 2>&1 &
  local app=$!
  # The first start writes the example configuration and says so in the notice box.
  local seen=0
  for _ in $(seq 600); do
    if "$XWINDOW" Informacja geometry >/dev/null 2>&1; then seen=1; break; fi
    kill -0 $app 2>/dev/null || break
    sleep 0.1
  done
  [ $seen -eq 1 ] || { echo "no notice box"; cat "$HOME/run.log"; xwininfo -root -tree | grep '"'; return 1; }
  [ -s "$HOME/.config/norvela/norvela.cfg" ] || { echo "no ~/.config/norvela/norvela.cfg"; return 1; }
  # Every window of the program carries its icon, the notice box too.
  local windows
  windows="$(xwininfo -root -tree | awk '/\("norvela" "Norvela"\)/{print $1}')"
  [ -n "$windows" ] || { echo "no windows of class norvela"; return 1; }
  for w in $windows; do
    # The first icon's width and height, or "not found".
    xprop -id "$w" -notype -f _NET_WM_ICON 32c ' $0x$1' _NET_WM_ICON | grep -q '^_NET_WM_ICON [1-9][0-9]*x[1-9]' \
      || { echo "window $w has no _NET_WM_ICON"; xwininfo -root -tree; return 1; }
  done
  "$XWINDOW" Informacja close
  # Then the main window, closed as a user would; its state is saved on the way out.
  local shown=0
  for _ in $(seq 600); do
    if "$XWINDOW" Norvela geometry >/dev/null 2>&1 && ! "$XWINDOW" Informacja geometry >/dev/null 2>&1; then shown=1; break; fi
    sleep 0.1
  done
  [ $shown -eq 1 ] || { echo "the main window did not come up after the notice"; xwininfo -root -tree | grep '"'; return 1; }
  "$XWINDOW" Norvela close
  timeout 60 tail --pid=$app -f /dev/null || { echo "the program did not end"; return 1; }
  wait $app || { echo "the program ended with status $?"; cat "$HOME/run.log"; return 1; }
  [ -s "$HOME/.config/norvela/norvela.xml" ] || { echo "no ~/.config/norvela/norvela.xml"; ls -la "$HOME/.config/norvela"; return 1; }
}
echo "== starting the installed norvela as nobody, beside no configuration"
# Inside the namespace ping sockets are opened for every group, so no warning box joins the notice;
# the example's hosts are unreachable there.
unshare --net sh -c 'ip link set lo up; sysctl -qw net.ipv4.ping_group_range="0 2147483647"; exec "$@"' sh \
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 XWINDOW="$work/xwindow" EXEC_LINE="$exec_line" \
  xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" bash -c "$(declare -f user_run); user_run" || fail "the installed program as an ordinary user"
for f in norvela.cfg norvela.xml; do
  [ ! -e "/usr/bin/$f" ] || fail "/usr/bin/$f was written"
done
echo "installed program: the notice, ~/.config/norvela/norvela.cfg and norvela.xml, the icon on its windows: fine"

echo "== starting the installed service as its unit's ExecStart says, as nobody, beside loopback hosts"
exec_start="$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/norvela.service)"
[ -n "$exec_start" ] || fail "no ExecStart in the unit"
mkdir -p "$work/etc-upper" "$work/etc-work" "$work/state"
chown nobody:nogroup "$work/state"
cat >"$work/loopback.cfg" <<'CFG'
<?xml version="1.0" encoding="UTF-8"?>
<Norvela_Config>
  <Params><Refresh>1</Refresh><TimeOut>500</TimeOut></Params>
  <Hosts><text value="Loopback"/><host address="127.0.0.1" name="one"/><host address="127.0.0.2" name="two"/></Hosts>
</Norvela_Config>
CFG
service_run() {
  set -euo pipefail
  $EXEC_START >"$STATE_DIRECTORY/run.log" 2>&1 &
  local service=$! up=0
  for _ in $(seq 600); do
    if curl -s http://127.0.0.1:9437/metrics | grep -q '^norvela_host_up{address="127.0.0.2",name="two",group="Loopback"} 1$'; then
      up=1; break
    fi
    kill -0 $service 2>/dev/null || break
    sleep 0.1
  done
  [ $up -eq 1 ] || { echo "no norvela_host_up 1 for 127.0.0.2"; cat "$STATE_DIRECTORY/run.log"; return 1; }
  ! grep -E 'libQt6(Gui|Widgets|DBus)' /proc/$service/maps || { echo "a GUI library is mapped"; return 1; }
  kill -TERM $service
  wait $service || { echo "the service ended with status $?"; cat "$STATE_DIRECTORY/run.log"; return 1; }
  [ -s "$STATE_DIRECTORY/norvela.xml" ] || { echo "no settings written"; return 1; }
}
# /etc/norvela/ exists only in this namespace: an overlay over /etc takes it.
unshare --net --mount sh -c 'set -e; ip link set lo up; sysctl -qw net.ipv4.ping_group_range="0 2147483647"
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc
  mkdir -p /etc/norvela; cp "$3" /etc/norvela/norvela.cfg; shift 3; exec "$@"' sh \
  "$work/etc-upper" "$work/etc-work" "$work/loopback.cfg" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 STATE_DIRECTORY="$work/state" EXEC_START="$exec_start" \
  bash -c "$(declare -f service_run); service_run" || fail "the installed service as its unit starts it"
echo "installed service: norvela_host_up 1 over loopback, no GUI library mapped, SIGTERM ends it with its settings written: fine"

echo "== removing the package"
remove_package
! dpkg-query -W -f='${Status}' norvela 2>/dev/null | grep -q 'install ok installed' || fail "still installed"
while read -r path; do
  [ -d "$path" ] || [ ! -e "$path" ] || fail "$path is left after removal"
done <"$work/installed-files"
echo "package removed; nothing of it is left"
