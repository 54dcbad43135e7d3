#!/usr/bin/env bash
# Builds the benchmarks and runs them; each prints ratios against a reference measured in the
# same run. The probe benchmarks need root (they isolate themselves in a network namespace).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ROOT/scripts/deps.sh" "${BUILD_PACKAGES[@]}" "${BENCH_LIBRARIES[@]}" "${BENCH_PEERS[@]}"
configure_and_build "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DNORVELA_BENCH=ON -DNORVELA_TESTS=OFF
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
echo "== settings-file cipher";  "$ROOT/build-bench/bench/cipher/bench_cipher"
echo "== XML library";           "$ROOT/build-bench/bench/qbXML/bench_qbxml"
echo "== probe database and chart"
QT_QPA_PLATFORM=offscreen "$ROOT/build-bench/bench/store/bench_store"
echo "== metrics: scrapes, and a pass while it is scraped"
"$ROOT/build-bench/bench/metrics/bench_metrics"
echo "== the service's peak memory against a program that only loads its libraries"
if [ "$(id -u)" -eq 0 ]; then
  "$ROOT/build-bench/bench/service/bench_service_memory"
else
  echo "skipped: needs root"
fi
echo "== probe pass"
if [ "$(id -u)" -eq 0 ]; then
  QT_QPA_PLATFORM=offscreen "$ROOT/build-bench/bench/probe/bench_probe_pass"
else
  echo "skipped: needs root"
fi
echo "== many hosts at once: the echo engine, a plain loop and fping"
if [ "$(id -u)" -eq 0 ]; then
  "$ROOT/build-bench/bench/probe/bench_probe_sweep"
else
  echo "skipped: needs root"
fi
