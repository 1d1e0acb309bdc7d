#!/usr/bin/env bash
# Prints how often the engine, the tray program following it and the tray program alone wake at
# rest, over 30 s each (WAKEUP_SECONDS), by running the engine's test on the debug build.
# Needs root and the debug build (bash scripts/test.sh, or cmake --build --preset debug).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/debug
WAKEUP_SECONDS=${WAKEUP_SECONDS:-30} tests/engine/engine_test.sh \
    "$build/src/varkel-ddns-client-local" "$build/tools/ddns-service" "$PWD" "$build" |
    grep '^# wake-ups\|^# at rest\|passed'
