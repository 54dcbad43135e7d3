# Shared by the start and test scripts.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev)

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
# What the package check needs besides the build: the validators, dpkg's tools for shlibdeps and
# the X tools with which the installed program is run and looked at.
PACKAGE_CHECK_PACKAGES=(dpkg-dev file desktop-file-utils appstream lintian man-db xvfb xauth x11-utils libx11-dev)
# The fuzz step: clang, and the fuzzer and sanitizer runtimes that clang 14 only recommends.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
