#!/usr/bin/env bash
# The program answers and heals, on a virtual display with a tray host:
# - asked to end while its first check waits for a silent address echo, before its window has
#   loaded, it ends within a second and stores nothing;
# - while a silent address echo keeps the first check waiting, the tray icon comes, its menu
#   opens, and Exit ends the program within a second;
# - with the interval at 90 minutes, the update service is down when the address changes and
#   comes back 20 s later: the update arrives within 2 minutes, not at the next tick.
# Usage: recovery_test.sh CLIENT SERVICE SOURCE_DIR BUILD_DIR
set -uo pipefail
client=$1 service=$2 src=$3 build=$4
title_app="Varkell.NET DDNS Client"

work=$(mktemp -d)
cleanup_pids=()
cleanup() {
    for p in "${cleanup_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    pkill -9 -f "^$client\$" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/virtual-desktop.sh"
source "$src/scripts/lib/local-service.sh"

client_session
machine=$build/local/machine
rm -rf "$build/local"

cd "$src" || exit 1  # the local service finds its tools from here
start_virtual_desktop || exit 1

tray_icon() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/{p=1;next} p && /"'"$title_app"'"/ {print $1; exit}'; }
has_tray_icon() { test -n "$(tray_icon)"; }
# The program's visible windows: the tray icon's, and the menu's while it is open.
program_windows() { xdotool search --onlyvisible --classname "^$(basename "$client")\$" 2>/dev/null | wc -l; }
now_ms() { date +%s%3N; }
# store LINE...: the demo account at the 90-minute interval, and these values besides.
store() {
    rm -rf "$machine"
    mkdir -p "$machine"
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
        '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"interval"=dword:00000003' \
        '"lastIP"="203.0.113.1"' "$@" >"$machine/settings.reg"
}

# A silent echo: the first check waits for it (up to its 10-s bound) while the user works.
"$src/tests/desktop/silent_echo.py" 47080 "$work/waiting" &
silent=$!
cleanup_pids+=($silent)
wait_until 5 test -s "$work/waiting"
echo_waits() { test "$(cat "$work/waiting")" -ge 1; }
echo_left() { test "$(cat "$work/waiting")" -eq 0; }

# Asked to end while that first check waits, before the window has loaded: it ends at once, and
# keeps the change to be found at the next start.
store
stored=$(sha256sum "$machine/settings.reg")
"$client" & early=$!
check "its first check waits for the echo" wait_until 5 echo_waits
asked=$(now_ms)
kill -TERM "$early"
check "asked to end then, it ends with status 0" ended_with "$early" 0
took=$(($(now_ms) - asked))
echo "# SIGTERM during the first check ended the program in $took ms"
check "... within a second" test "$took" -lt 1000
check "... and gives up the echo's connection" wait_until 2 echo_left
check "... having stored nothing" test "$(sha256sum "$machine/settings.reg")" = "$stored"

"$client" & waiting=$!
check "the first check waits for the echo" wait_until 5 echo_waits
check "the tray icon comes meanwhile" wait_until 5 has_tray_icon
# A right click on the icon until its menu shows (the icon may still be settling in the host).
open_menu() {
    local shown
    shown=$(program_windows)
    for _ in 1 2 3; do
        xdotool mousemove --window "$(tray_icon)" 10 10 click 3
        wait_until 2 test "$(program_windows)" -gt "$shown" && return 0
    done
    return 1
}
check "its menu opens meanwhile" open_menu
check "... while the check still waits" echo_waits
asked=$(now_ms)
xdotool key Up Return
check "Exit ends it with status 0" ended_with "$waiting" 0
took=$(($(now_ms) - asked))
echo "# Exit during the silent echo ended the program in $took ms"
check "... within a second" test "$took" -lt 1000
kill -9 "$silent"
wait "$silent" 2>/dev/null

# The address changes while the update service is down; it comes back 20 s later.
printf '#!/bin/sh\necho 203.0.113.20\n' >"$work/ip.sh"
chmod +x "$work/ip.sh"
store '"chkCustomIPScript"=dword:00000001' "\"edtCustomIpScript\"=\"$work/ip.sh\""
export CURL_CA_BUNDLE=$work/service/ca/ca.pem  # made when the service starts; curl reads it then
started=$(now_ms)
"$client" & healing=$!
sleep 20
start_local_service "$build" "$work/service" || exit 1
check "the update arrives within 2 minutes" \
    wait_until 100 grep -qs "demo	home.example	203.0.113.20" "$work/service/updates.log"
echo "# the update arrived $((($(now_ms) - started) / 1000)) s after the start"
kill -TERM "$healing"
check "it ends with status 0" ended_with "$healing" 0

echo "$passed passed, $failed failed"
test "$failed" -eq 0
