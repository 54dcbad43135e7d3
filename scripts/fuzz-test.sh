#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz), replays every checked-in input through
# them, then fuzzes each target for a bounded time from a fresh copy of its seeds. A crash, a failed
# check, a leak, a hang or a blown memory limit fails the script. The corpora grow in a temporary
# folder outside the tree; it is removed, unless something failed: then it is kept, and named, for
# the inputs that failed.
#   fuzz-test.sh [SECONDS]    fuzzing time per target (default 45)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# GoogleTest: the fuzz targets live in the test folders, which look it up.
bash "$ROOT/scripts/deps.sh" "${BUILD_TOOLS[@]}" "${FUZZ_PACKAGES[@]}" "${TEST_LIBRARIES[@]}"
seconds="${1:-45}"
build="$ROOT/build-fuzz"
data="$ROOT/tests/data"
targets=(qbxml_fuzz fuzz_cipher fuzz_verinfo)

echo "== fuzz targets"
cmake -S "$ROOT" -B "$build" -G Ninja "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DNORVELA_FUZZ=ON -DNORVELA_SANITIZE=address,undefined -DNORVELA_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}" fuzz_verinfo_seeds >/dev/null
declare -A binary=(
  [qbxml_fuzz]="$build/tests/qbXML/fuzz/qbxml_fuzz"
  [fuzz_cipher]="$build/tests/cipher/fuzz/fuzz_cipher"
  [fuzz_verinfo]="$build/tests/about/fuzz/fuzz_verinfo"
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The leak checker's suppressions for what Qt and the system libraries keep; every other finding
# ends the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The seeds of each target, in $work/seeds/<target>: the inputs that once found faults, the sample
# documents (behind a NUL byte, the XML target's options byte: read as they are, no options), texts
# enciphered under the cipher target's key and in the text encoding, and executables of each kind
# with a version block.
for t in "${targets[@]}"; do mkdir -p "$work/seeds/$t"; done
cp "$data"/qbXML/fuzz-findings/* "$work/seeds/qbxml_fuzz/"
for f in "$data"/qbXML/sample-*.xml; do
  { printf '\0'; cat "$f"; } >"$work/seeds/qbxml_fuzz/$(basename "$f")"
done
cp "$data"/cipher/fuzz-seeds/* "$work/seeds/fuzz_cipher/"
"$build/tests/about/fuzz/fuzz_verinfo_seeds" "$work/seeds/fuzz_verinfo" >/dev/null

failed=0
# The end of a log, without the progress lines.
fail() { echo "fuzz check FAILED: $1; its output ends:" >&2; grep -v "^#[0-9]" "$2" | tail -n 60 >&2; failed=1; }

# Every seed once, each on its own.
for t in "${targets[@]}"; do
  log="$work/$t.replay.log"
  if "${binary[$t]}" -rss_limit_mb=1024 -timeout=120 "$work/seeds/$t"/* >"$log" 2>&1; then
    echo "$t: $(ls "$work/seeds/$t" | wc -l) seeds replayed without fault"
  else
    fail "$t on its seeds" "$log"
  fi
done
[ "$failed" -eq 0 ] || { trap - EXIT; echo "the inputs are in $work/seeds" >&2; exit 1; }

# Then each target from a copy of its seeds, with a fixed random seed so that a run can be
# repeated, as many at once as there are cores. A fault leaves its input in $work/<target>/.
fuzz() {
  local t="$1"
  mkdir -p "$work/$t"
  cp -r "$work/seeds/$t" "$work/$t/corpus"
  set +e
  "${binary[$t]}" -seed=1 -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=120 -print_final_stats=1 \
    -artifact_prefix="$work/$t/" "$work/$t/corpus" >"$work/$t.log" 2>&1
  echo $? >"$work/$t.status"
}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then wait -n; running=$((running - 1)); fi
  fuzz "$t" &
  running=$((running + 1))
done
wait
for t in "${targets[@]}"; do
  if [ "$(cat "$work/$t.status")" -eq 0 ]; then
    echo "$t: $(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 inputs in \2 s/p' "$work/$t.log"), no fault"
  else
    fail "$t" "$work/$t.log"
  fi
done
[ "$failed" -eq 0 ] || { trap - EXIT; echo "the inputs that failed are in $work/<target>/" >&2; exit 1; }
