#!/usr/bin/env bash
# No update is lost when the power goes at any moment of a cycle. The program and its child are
# killed together (SIGKILL) while the address script runs, while curl is about to send, and once
# curl has delivered the update but before the program has stored it; the next start sends the
# update and stores it. Against the real curl and the local HTTPS service.
# Usage: power_cut_test.sh CLIENT SERVICE SOURCE_DIR BUILD_DIR
set -uo pipefail
client=$1 service=$2 src=$3 build=$4

source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/local-service.sh"

make_work
client_session
machine=$build/local/machine
rm -rf "$build/local"
cd "$src" || exit 1  # the local service finds its tools from here
start_local_service "$build" "$work/service" || exit 1
export QT_QPA_PLATFORM=offscreen  # the window is not what this test is about

# The address script and curl note their process as they begin (each leads a session of its
# own), and hold where the row says.
mkdir "$work/bin"
cat >"$work/ip.sh" <<EOF
#!/bin/sh
echo \$\$ >"$work/at-check"
[ -e "$work/hold-check" ] && sleep 60
printf 203.0.113.77
EOF
cat >"$work/bin/curl" <<EOF
#!/bin/sh
echo \$\$ >"$work/at-curl"
[ -e "$work/hold-before-sending" ] && sleep 60
$(command -v curl) "\$@"
status=\$?
echo \$\$ >"$work/sent"
[ -e "$work/hold-after-sending" ] && sleep 60
exit \$status
EOF
chmod +x "$work/ip.sh" "$work/bin/curl"
export PATH="$work/bin:$PATH"

store() {
    mkdir -p "$machine"
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
        '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"interval"=dword:00000003' \
        '"lastIP"="203.0.113.1"' '"chkCustomIPScript"=dword:00000001' \
        "\"edtCustomIpScript\"=\"$work/ip.sh\"" >"$machine/settings.reg"
}
updates() { cat "$work/service/updates.log" 2>/dev/null | grep -c "demo	home.example	203.0.113.77"; }
more_updates_than() { test "$(updates)" -gt "$1"; }

for row in "check at-check" "before-sending at-curl" "after-sending sent"; do
    read -r moment marker <<<"$row"
    store
    rm -f "$work"/hold-* "$work"/at-* "$work/sent"
    touch "$work/hold-$moment"
    before=$(updates)
    "$client" & running=$!
    cleanup_pids+=($running)
    check "$moment: the program gets there" wait_until 20 test -s "$work/$marker"
    sleep 0.3
    kill -9 -- "$running" "-$(cat "$work/$marker")"  # the power goes
    wait "$running" 2>/dev/null
    delivered=$(($(updates) - before))
    echo "# killed $moment: $delivered update(s) had reached the service"

    rm -f "$work"/hold-*
    "$client" & again=$!
    cleanup_pids+=($again)
    check "$moment: the next start sends the update" \
        wait_until 20 more_updates_than "$((before + delivered))"
    check "$moment: ... and stores it" \
        wait_until 5 grep -q '"lastIP"="203.0.113.77"' "$machine/settings.reg"
    kill -TERM "$again"
    check "$moment: it ends with status 0" ended_with "$again" 0
done

echo "$passed passed, $failed failed"
test "$failed" -eq 0
