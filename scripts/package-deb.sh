#!/usr/bin/env bash
# Builds the Debian packages of the release build: build/<preset>/varkel-ddns-{client,server}_*.deb.
# Usage: scripts/package-deb.sh [BUILD_FOLDER [CMAKE_ARGS...]] (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${1:-build/release}
shift || true
cmake --preset release -B "$build" "$@" >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/varkel-ddns-*.deb
