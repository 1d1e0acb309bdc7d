#!/usr/bin/env bash
# Runs the end-to-end tests ROUNDS times (20) two at a time, as the test command runs them, while
# stress-ng keeps both cores busy: a case that loses a cycle under load shows here. Needs the
# debug build (bash scripts/test.sh, or cmake --build --preset debug).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v stress-ng >/dev/null || apt-get install -y --no-install-recommends stress-ng >/dev/null
rounds=${ROUNDS:-20}
stress-ng --cpu 2 --quiet &
stress=$!
log=$(mktemp)
trap 'kill $stress 2>/dev/null; rm -f "$log"' EXIT
failed=0
for _ in $(seq "$rounds"); do
    if ! ctest --test-dir build/debug -R '^EndToEnd\.' -j2 --output-on-failure >"$log" 2>&1; then
        failed=$((failed + 1))
        grep -E '\*\*\*Failed|Failure|Expected|Which is' "$log" | head -20
    fi
done
echo "$((rounds - failed)) of $rounds rounds passed under stress-ng --cpu 2"
test "$failed" -eq 0
