#!/usr/bin/env bash
# Builds and runs every test: a plain build, the Debian package built from it and checked (installed
# and run when root), then the same suites under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the threading suites under ThreadSanitizer, then a short run of each fuzz target.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# iproute2, util-linux, procps: the tests' network namespaces (ip, unshare, sysctl); xvfb,
# libx11-dev: the program run end to end under X; dbus-daemon: a session bus of the tests' own for
# the notifications; fonts-dejavu-core: the font the drawing tests measure; prometheus: the server
# and promtool that the metrics and their examples are checked with; the benchmarks' libraries, so
# that the plain build keeps them compiling; the package check's and the fuzz step's tools.
bash "$ROOT/scripts/deps.sh" "${BUILD_PACKAGES[@]}" "${TEST_LIBRARIES[@]}" "${BENCH_LIBRARIES[@]}" iproute2 util-linux procps \
  xvfb libx11-dev dbus-daemon fonts-dejavu-core prometheus "${PACKAGE_CHECK_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/tsan.supp"
jobs="$(nproc)"
# Qt wants a private runtime folder; a fresh one per run keeps tests apart from the desktop.
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
# A run that finds no tests fails (a lost label must not pass as an empty run), and a test that
# hangs fails after 600 s instead of holding up the run; the slowest take about 15 s here and a few
# times that under the sanitizers. With CI=true a test that would skip for want of root, network
# namespaces or an X server fails instead (tests/Requirements.h).
ctest_run() {
  ctest --output-on-failure -j "$jobs" --no-tests=error --timeout 600 "$@"
}

run_suite() {
  local name="$1" dir="$2"; shift 2
  echo "== $name"
  configure_and_build "$dir" "$@"
  ctest_run --test-dir "$dir" ${CTEST_ARGS:-}
}

# Built for /usr, so that the package made from this build is the one an installed copy would be.
# Warnings fail the test builds (NORVELA_WERROR); a user's own build only shows them. The
# benchmarks are built here too, not run: their figures are for scripts/bench.sh on a quiet machine.
run_suite "tests" "$ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DNORVELA_WERROR=ON \
  -DNORVELA_BENCH=ON
echo "== Debian package"
bash "$ROOT/scripts/package-test.sh" "$ROOT/build-test"
run_suite "tests under address and undefined-behaviour sanitizers" "$ROOT/build-asan" \
  -DCMAKE_BUILD_TYPE=Debug -DNORVELA_SANITIZE=address,undefined -DNORVELA_WERROR=ON
# Only the threading suites (label "threads"): Qt itself is not built with the thread sanitizer.
echo "== threading tests under thread sanitizer"
cmake -S "$ROOT" -B "$ROOT/build-tsan" -G Ninja "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Debug -DNORVELA_SANITIZE=thread -DNORVELA_WERROR=ON >/dev/null
cmake --build "$ROOT/build-tsan" --parallel "$jobs" --target tests_threading tests_pass
ctest_run --test-dir "$ROOT/build-tsan" -L threads
bash "$ROOT/scripts/fuzz-test.sh"
