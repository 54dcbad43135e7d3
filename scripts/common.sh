# Shared by the start and test scripts.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A build but its compiler: CMake, Ninja, Qt with the GL headers that Qt's CMake files look for,
# SQLite for the probe database, and make for libmicrohttpd's own build (third_party/).
BUILD_TOOLS=(cmake ninja-build qt6-base-dev libgl-dev libsqlite3-dev pkg-config make)
BUILD_PACKAGES=(g++ "${BUILD_TOOLS[@]}")
# GoogleTest; its CMake files refuse to load without the mock library.
TEST_LIBRARIES=(libgtest-dev libgmock-dev)
# The benchmarks' reference libraries and harness; Qt's SQLite driver to compare an insert with.
BENCH_LIBRARIES=(libbenchmark-dev libpugixml-dev libtinyxml2-dev libqt6sql6-sqlite)
# The peers the benchmarks run beside our code, and the timer of whole processes.
BENCH_PEERS=(fping time)

# A compiler cache where the machine has one: the test command builds the tree three times over.
LAUNCHER=()
command -v ccache >/dev/null 2>&1 && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "${LAUNCHER[@]}" "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
# What the package check needs besides the build: the validators, dpkg's tools for shlibdeps, the
# network namespace the installed program runs in (ip, sysctl) and the X tools with which it is
# run and looked at.
PACKAGE_CHECK_PACKAGES=(dpkg-dev file desktop-file-utils appstream lintian man-db iproute2 procps xvfb xauth
  x11-utils libx11-dev curl)
# The fuzz step: clang, and the fuzzer and sanitizer runtimes that clang 14 only recommends.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
