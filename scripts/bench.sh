#!/usr/bin/env bash
# Builds the optimised tree and prints the benchmarks' figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target runner_bench
build/bench/tests/runner_bench
