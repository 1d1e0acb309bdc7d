#!/usr/bin/env bash
# Prints how often the Windows program wakes at rest under Wine, over 30 s (WAKEUP_SECONDS), alone
# with no engine installed: the context switches of every thread of its process. Wine's own
# threads in that process count too, so the figure is an upper bound. Needs the Windows build
# (bash scripts/test.sh, or cmake --build --preset windows).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD build=$PWD/build/windows
seconds=${WAKEUP_SECONDS:-30}
source scripts/lib/harness.sh
source tests/windows/wine_harness.sh
work=$(mktemp -d)
trap 'cleanup; rm -rf "$work"' EXIT
cp "$build/src/varkel-ddns-client-local.exe" "$build/tests/windows/curl.exe" "$work/"
reg delete 'HKLM\Software\VarkelNET' /f
for value in 'username REG_SZ demo' 'password REG_SZ ZGVtby1wYXNz' 'lastIP REG_SZ 203.0.113.1'; do
    read -r name type data <<<"$value"
    reg add 'HKLM\Software\VarkelNET\DynDNSClient' /v "$name" /t "$type" /d "$data" /f
done
"$wine" "$work/varkel-ddns-client-local.exe" &
wait_until 30 has_tray_icon
sleep 10  # its first cycle and start-up are over
pid=$(pgrep -f 'varkel-ddns-client-local\.exe' | while read -r p; do echo "$(ls /proc/$p/task | wc -l) $p"; done | sort -n | tail -n1 | cut -d' ' -f2)
switches() { cat /proc/"$pid"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
before=$(switches)
sleep "$seconds"
echo "# wake-ups of the Windows program alone (pid $pid, $(ls /proc/"$pid"/task | wc -l) threads) in $seconds s: $(($(switches) - before))"
