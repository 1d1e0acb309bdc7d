#!/usr/bin/env bash
# Builds the client and the local DDNS service of tools/, starts the service, and runs the
# client against it with a store of its own, so a real update happens at once. On a desktop the
# client's tray icon appears (right-click it for the settings); without one it runs on a virtual
# display for a few seconds and prints what the service received.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target varkel-ddns-client-local ddns-service

build=$PWD/build/release
local_dir=$build/local
cleanup_pids=()
trap 'kill "${cleanup_pids[@]}" 2>/dev/null || true' EXIT
source scripts/lib/local-service.sh
source scripts/lib/virtual-desktop.sh

start_local_service "$build" "$local_dir/service"
seed_demo_account "$local_dir/machine"
mkdir -p "$local_dir/autostart"
# The user's own store and autostart folder for this demo, not the user's real ones.
export XDG_CONFIG_HOME=$local_dir/config XDG_STATE_HOME=$local_dir/state
# A new address every run, so the first cycle has something to send.
printf '203.0.113.%d' $((RANDOM % 250 + 1)) >"$local_dir/service/echo"
echo "Local service: account demo / demo-pass, host home.example; updates go to $local_dir/service/updates.log"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    echo "Starting the client: its icon is in the notification area; right-click it for Settings or Exit."
    tail -n 0 -F "$local_dir/service/updates.log" 2>/dev/null | sed 's/^/service received: /' &
    cleanup_pids+=($!)
    "$build/src/varkel-ddns-client-local"
else
    echo "No display: running the client on a virtual display for 8 seconds."
    start_virtual_desktop
    "$build/src/varkel-ddns-client-local" &
    client=$!
    sleep 8
    import -window root "$local_dir/screen.png" 2>/dev/null && echo "Screenshot: $local_dir/screen.png"
    kill -TERM "$client"
    wait "$client" || true
    echo "What the service received (time, user, host, address):"
    cat "$local_dir/service/updates.log"
fi
