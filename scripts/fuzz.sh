#!/usr/bin/env bash
# Builds the libFuzzer targets, runs each over its corpus, then fuzzes it for a few seconds.
# Inputs the fuzzer finds go to a scratch folder, not into the committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for corpus in tests/fuzz/corpus/*/; do
    name=$(basename "$corpus")
    target=build/fuzz/tests/fuzz/fuzz_$name
    mkdir -p "$scratch/$name"
    cp "$corpus"* "$scratch/$name/"
    echo "== fuzz_$name: corpus, then ${seconds}s of fuzzing"
    "$target" -runs=0 "$corpus" 2>&1 | tail -n 1
    "$target" -max_total_time="$seconds" -print_final_stats=0 "$scratch/$name" 2>&1 | tail -n 1
done
echo "fuzz targets: no crash"
