#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration and the fuzz targets over their corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug

scripts/fuzz.sh "${FUZZ_SECONDS:-15}"
