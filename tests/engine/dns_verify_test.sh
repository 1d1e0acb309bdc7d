#!/usr/bin/env bash
# What DNS really holds, as the engine tells it: the engine against the real update service and a
# real BIND, in a network namespace of the test's own whose resolver is the zone's primary. The
# zone has two servers that its NS records name, at documentation addresses: the primary, which
# the service updates, and a secondary that catches up only when told (no NOTIFY), so it can lag.
# A delivery the secondary has not yet is "waiting for DNS", then "in DNS"; a record changed
# behind the engine's back with nsupdate is found and sent again, exactly once; servers that do
# not answer give their own status and no update; the name the service's answer gives is verified
# when the settings name none.
# Usage: dns_verify_test.sh CLIENT SERVER SOURCE_DIR BUILD_DIR (as root)
set -uo pipefail
client=$1 server=$2 src=$3 build=$4
source "$src/scripts/lib/harness.sh"
if [[ -z ${DDNS_IN_NAMESPACE:-} ]]; then
    [[ $(id -u) -eq 0 ]] || { echo "skipped: a network namespace and its servers need root"; exit 77; }
    # A mount namespace too: the test's resolver is bound over /etc/resolv.conf there alone.
    exec unshare --net --mount env DDNS_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up
make_work
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"
source "$src/scripts/lib/verify-zone.sh"
start_verify_zone || exit 1

# The service, behind the proxy that says the engine's address is 192.0.2.10, on the ports the
# local build posts to.
write_service_config "$work/service" 47180 47543 53 "$work/primary/tsig.key"
printf '%s\n' demo-pass | "$server" --config "$work/service/server.conf" account set demo \
    home.dyn.test >/dev/null
start_service "$server" "$work/service" || exit 1
start_proxy "$work/service" 47080 47443 47180 47543 192.0.2.10 || exit 1

# The engine, with the host name home.dyn.test and an address it last delivered long ago.
machine=$build/local/machine
rm -rf "$machine" "$build/local/run"
"$src/scripts/setup-machine.sh" "$machine" ddns-client "$build/local/autostart" >/dev/null
mkdir -p "$build/local/run"
store() {  # store HOST: the host name to post, or - for the account's own
    local specific=1
    [[ $1 == - ]] && specific=0
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
        '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"interval"=dword:00000000' \
        "\"rbDefault\"=dword:0000000$((1 - specific))" "\"rbDefaultHostname\"=dword:0000000$specific" \
        "\"edtHostname\"=\"$1\"" '"lastIP"="203.0.113.1"' >"$machine/settings.reg"
}
store home.dyn.test
start_engine() {
    env -i PATH=/usr/bin:/bin CURL_CA_BUNDLE="$work/service/ca/ca.pem" \
        LSAN_OPTIONS="suppressions=$src/tests/desktop/lsan.supp:print_suppressions=0" \
        "$client" --engine 2>>"$work/engine.log" &
    engine=$!
    cleanup_pids+=($engine)
}
ask_update() {  # a face's "Update DNS now", connected until the cycle's outcome comes
    sleep 1.1  # asked within a second of the last, a cycle is put off
    python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.settimeout(20); s.connect(sys.argv[1])
got = b""
while not got.startswith(b"engine\n") or not got.endswith(b"\n\n"):
    got += s.recv(65536)
s.sendall(b"update\n")
got = b""
while b"outcome\n" not in got:
    part = s.recv(65536)
    if not part:
        sys.exit("the engine went away")
    got += part' "$build/local/run/engine.sock"
}
logged() { grep -q -- "$1" "$work/engine.log"; }
said() {  # said TEXT: the engine's log says TEXT within 15 s, else shows what it said
    wait_until 15 logged "$1" && return 0
    sed 's/^/#   /' "$work/engine.log" >&2
    return 1
}

start_engine
check "a delivery the secondary has not yet is waiting for DNS" \
    said "home.dyn.test 192.0.2.10 — updated [0-9:]* — waiting for DNS"
check "... while the primary shows it" test "$(shows 192.0.2.53)" = 192.0.2.10
check "... and the secondary does not" test "$(shows 192.0.2.54)" = 192.0.2.99

stop_bind "$work/secondary"
start_secondary
ask_update
check "once both servers show it, it is in DNS" said "unchanged, checked [0-9:]* — in DNS"

nsupdate -k "$work/primary/tsig.key" <<'UPDATE'
server 127.0.0.1 53
zone dyn.test
update delete home.dyn.test A
update add home.dyn.test 60 A 198.51.100.66
send
UPDATE
before=$(serial)
ask_update
check "a record changed behind the engine's back is found and sent again" \
    said "DNS shows 198.51.100.66: sent again"
check "... and DNS holds the address again" wait_until 10 sh -c "test \"\$(dig +short @127.0.0.1 home.dyn.test A)\" = 192.0.2.10"
ask_update
check "... and the next cycle finds it in DNS" \
    wait_until 15 sh -c "test \$(grep -c 'in DNS' '$work/engine.log') -ge 2"
check "... having sent exactly one update" test "$(serial)" -eq $((before + 1))

# The account's own host name (no host field): the service's answer names it.
kill "$engine"
wait "$engine" 2>/dev/null
store -
start_engine
check "the name the service's answer gives is verified" said "^[^ ]* [^ ]* 192.0.2.10 — updated [0-9:]* — in DNS"

ip addr del 192.0.2.53/32 dev lo
ip addr del 192.0.2.54/32 dev lo
before=$(serial)
ask_update
check "servers that do not answer give a clear status" said "— DNS servers not answering"
check "... and no update" test "$(serial)" -eq "$before"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
