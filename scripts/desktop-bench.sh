#!/usr/bin/env bash
# Prints the client's resident memory and how often it wakes up in a quiet minute (no cycle due),
# beside the same figures for a minimal Qt program that only shows a tray icon, on the same
# virtual display in the same run. Usage: scripts/desktop-bench.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target varkel-ddns-client-local minimal_tray ddns-service >/dev/null

build=$PWD/build/bench
cleanup_pids=()
trap 'kill "${cleanup_pids[@]}" 2>/dev/null || true' EXIT
source scripts/lib/local-service.sh
source scripts/lib/virtual-desktop.sh
start_virtual_desktop
start_local_service "$build" "$build/local/service" >/dev/null
seed_demo_account "$build/local/machine"
mkdir -p "$build/local/autostart"
export XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_CONFIG_HOME=$XDG_RUNTIME_DIR/config XDG_STATE_HOME=$XDG_RUNTIME_DIR/state

# Context switches of every thread of a process: each one is a wake-up.
switches() {
    cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'
}
rss_kib() { awk '/VmRSS/ {print $2}' /proc/"$1"/status; }

measure() {  # measure NAME COMMAND...
    local name=$1
    shift
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 10  # start-up and the first cycle are over
    local before
    before=$(switches "$pid")
    sleep "$seconds"
    local after rss
    after=$(switches "$pid")
    rss=$(rss_kib "$pid")
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    printf '%-28s %10s KiB %8s wake-ups in %ss\n' "$name" "$rss" $((after - before)) "$seconds"
    echo "$rss" >"$build/bench-$name.rss"
}

measure client "$build/src/varkel-ddns-client-local"
measure minimal-tray "$build/tests/minimal_tray"
client=$(cat "$build/bench-client.rss")
minimal=$(cat "$build/bench-minimal-tray.rss")
awk -v c="$client" -v m="$minimal" 'BEGIN {printf "client memory / minimal tray program: %.2f (target: at most 1.10)\n", c / m}'
