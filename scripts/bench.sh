#!/usr/bin/env bash
# Builds the optimised tree and prints the benchmarks' figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target runner_bench hive_bench soak_bench
echo "== fresh memory for every run (the kernel hands out new pages)"
build/bench/tests/runner_bench
echo "== memory kept by the allocator between runs (the collection's own cost)"
build/bench/tests/runner_bench --keep-memory
echo "== a settings file of 20,000 values"
build/bench/tests/hive_bench
echo "== soak: ${SOAK_CYCLES:-3000} cycles of the real client against the local service"
build/bench/tests/soak_bench "${SOAK_CYCLES:-3000}"
