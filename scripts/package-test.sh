#!/usr/bin/env bash
# Builds the Debian package and checks it: the desktop entry, the metainfo, the contents and control
# fields, lintian.
#   package-test.sh [BUILD_DIR]    the package is built by package.sh, in build-pkg or BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh" "${BUILD_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}"
work="$(mktemp -d)"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

fail() { echo "package check FAILED: $*" >&2; exit 1; }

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
for lib in libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6; do
  expect_field Depends ".*\\b$lib \\(>= [0-9][^)]*\\).*"
done
[ "$(field Description | wc -l)" -ge 3 ] || fail "the description has no extended text"

dpkg-deb -c "$deb" | awk '{print $1, $6}' >"$work/contents"
expected=(
  usr/bin/norvela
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
# executable is the only program.
! grep -v ' \./usr/\| \./$' "$work/contents" || fail "files outside /usr"
! grep -E '^(...[sS]|......[sS]|........w)' "$work/contents" || fail "special permission bits"
[ "$(grep -c '^-..x' "$work/contents")" -eq 1 ] || fail "more than one executable file"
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
[ "$("$r/usr/bin/norvela" --version | head -n1)" = "Norvela $version" ] || fail "norvela --version"

# Lintian: no errors; its warnings are printed.
lintian --allow-root "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^E:' "$work/lintian.log" || fail "lintian reports errors"
echo "package contents, control fields, desktop entry, metainfo, manual page and lintian: fine"
