#!/usr/bin/env bash
# Builds the Debian package: a release build for the /usr prefix in build-pkg/, or in BUILD_DIR
# (then with that folder's build type). The last line printed is the package's path.
#   package.sh [BUILD_DIR]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh" "${BUILD_PACKAGES[@]}" dpkg-dev file   # dpkg-shlibdeps and file: the dependencies
build="${1:-$ROOT/build-pkg}"
# An installed executable finds its files by the prefix it was built for.
if [ -z "${1:-}" ]; then
  configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DNORVELA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
else
  configure_and_build "$build" -DCMAKE_INSTALL_PREFIX=/usr
fi
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
ls "$build"/package/norvela_*.deb
