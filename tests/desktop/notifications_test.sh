#!/usr/bin/env bash
# Telling the user of a passing fault, on a virtual display with a tray host and a session bus
# with the desktop's notification service: the update service cannot reach its DNS server and
# asks to try again later. The program shows one error box and one notification; when the fault
# heals (the retry a minute later goes through), the box closes by itself and one notification
# says that it works again. The service's calls are read with dbus-monitor.
# Usage: notifications_test.sh CLIENT SERVER TEST_SERVICE SOURCE_DIR BUILD_DIR
set -uo pipefail
client=$1 server=$2 service=$3 src=$4 build=$5

source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/virtual-desktop.sh"

make_work
client_session
machine=$build/local/machine
rm -rf "$build/local"
start_virtual_desktop || exit 1
dbus-daemon --session --fork --nopidfile --print-address=3 --address="unix:path=$work/bus" \
    3>"$work/bus-address" 2>/dev/null
wait_until 10 test -s "$work/bus-address" || { echo "no session bus"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
cleanup_pids+=($(pgrep -f "dbus-daemon --session.*$work/bus"))
/usr/lib/notification-daemon/notification-daemon >/dev/null 2>&1 &
cleanup_pids+=($!)
dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
    >"$work/notify.log" 2>&1 &
cleanup_pids+=($!)

# The update service with its DNS server down (nothing on port 47099): "try again later".
"$src/tools/make-test-ca.sh" "$work/ca" >/dev/null
export CURL_CA_BUNDLE=$work/ca/ca.pem
tsig-keygen ddns-key >"$work/tsig.key" 2>/dev/null
cat >"$work/server.conf" <<EOF
listen=127.0.0.1
http_port=47080
https_port=47443
certificate=$work/ca/server.pem
private_key=$work/ca/server.key
accounts=$work/accounts
dns_server=127.0.0.1
dns_port=47099
zones=dyn.test
tsig_key_file=$work/tsig.key
dns_timeout=1
EOF
printf 'demo-pass\n' | "$server" --config "$work/server.conf" account set demo home.dyn.test >/dev/null
"$server" --config "$work/server.conf" >"$work/server.log" 2>&1 &
down=$!
cleanup_pids+=($down)
wait_until 10 curl -sf -o /dev/null http://127.0.0.1:47080/c/ || { echo "the service did not start"; exit 1; }

mkdir -p "$machine"
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
    '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"interval"=dword:00000003' \
    '"lastIP"="192.0.2.1"' >"$machine/settings.reg"
error_box() { xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n 1; }
has_error_box() { test -n "$(error_box)"; }
no_error_box() { test -z "$(error_box)"; }
notified() { grep -c "string \"$1\"" "$work/notify.log"; }
notified_once() { test "$(notified "$1")" -eq 1; }

"$client" & running=$!
cleanup_pids+=($running)
check "the service's try-again answer opens an error box" wait_until 30 has_error_box
check "... and one notification says that the update fails" wait_until 10 notified_once "DNS update failing"
check "the notification service shows it" \
    grep -q "string \"Varkell.NET DDNS Client\"" "$work/notify.log"

# The fault heals: a service that takes the update now answers on the same ports.
kill "$down"
wait "$down" 2>/dev/null
"$service" --http_port=47080 --https_port=47443 --cert="$work/ca/server.pem" \
    --key="$work/ca/server.key" --record="$work/updates" --ready="$work/ready" \
    --account=demo:demo-pass --host=demo:home.example >/dev/null 2>&1 &
cleanup_pids+=($!)
wait_until 10 test -s "$work/ready" || { echo "the healthy service did not start"; exit 1; }
check "the retry goes through" wait_until 90 test -s "$work/updates"
check "the box closes by itself" wait_until 10 no_error_box
check "one notification says that it works again" \
    wait_until 10 notified_once "DNS update working again"
check "and no further one came" notified_once "DNS update failing"
kill -TERM "$running"
check "it ends with status 0" ended_with "$running" 0

echo "$passed passed, $failed failed"
test "$failed" -eq 0
