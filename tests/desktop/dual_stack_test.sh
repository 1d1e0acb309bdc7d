#!/usr/bin/env bash
# Both address families end to end, in a network namespace of the test's own: a veth pair
# holds a stable, a deprecated, a ULA and a link-local IPv6 address; BIND, the update service
# behind nginx (which tells the echo 192.0.2.10) and the program on a virtual display run in
# it. The program sends the stable address and never the others, and dig finds both records.
# Usage: dual_stack_test.sh CLIENT SERVER SOURCE_DIR BUILD_DIR
set -uo pipefail
client=$1 server=$2 src=$3 build=$4
source "$src/scripts/lib/harness.sh"
in_own_network "$0" "$@" || exit 1
make_work
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"
source "$src/scripts/lib/virtual-desktop.sh"

ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up &&
    ip addr add 2001:db8:1::20/64 dev v0 nodad &&
    ip addr add 2001:db8:1::10/64 dev v0 nodad preferred_lft 0 &&
    ip addr add fd00::10/64 dev v0 nodad &&
    ip addr add fe80::10/64 dev v0 nodad || exit 1

start_bind_primary "$work/primary" 47053 47054 || exit 1
write_service_config "$work/service" 47180 47543 47053 "$work/primary/tsig.key"
printf 'demo-pass\n' | "$server" --config "$work/service/server.conf" account set demo home.dyn.test >/dev/null
start_service "$server" "$work/service" || exit 1
start_proxy "$work/service" 47080 47443 47180 47543 192.0.2.10 || exit 1
export CURL_CA_BUNDLE=$work/service/ca/ca.pem
log=$work/service/service.log
in_dns() {  # in_dns NAME ADDRESS [TYPE]
    wait_until 15 sh -c "test \"\$(dig +short +time=1 +tries=1 -p 47053 @127.0.0.1 $1 ${3:-A})\" = '$2'"
}

client_session
machine=$build/local/machine
rm -rf "$build/local"
mkdir -p "$machine"
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
    '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"lastIP"="203.0.113.1"' \
    '"ipv6"=dword:00000001' >"$machine/settings.reg"
start_display || exit 1

run_once() {  # the program's first cycle, then the session's end
    "$client" &
    local pid=$!
    cleanup_pids+=("$pid")
    in_dns home.dyn.test "$1" AAAA
    local found=$?
    kill -TERM "$pid"
    ended_with "$pid" 0 && return $found
}
check "the first cycle puts the stable IPv6 address in the AAAA record" run_once 2001:db8:1::20
check "and the echo's IPv4 address in the A record" in_dns home.dyn.test 192.0.2.10
check "in one update" grep -q 'POST /u/ 200 .*address=192.0.2.10,2001:db8:1::20 result=good' "$log"
check "the deprecated, ULA and link-local addresses are never sent" \
    sh -c "! grep -e 2001:db8:1::10 -e fd00: -e fe80: '$log'"

check "an IPv4-only update" sh -c "curl -s --digest -u demo:demo-pass --data 'hn=home.dyn.test&IP=192.0.2.11' https://localhost:47543/u/ | grep -qx 'OK home.dyn.test 192.0.2.11'"
check "leaves the AAAA record as it was" in_dns home.dyn.test 2001:db8:1::20 AAAA

ip addr del 2001:db8:1::20/64 dev v0 && ip addr add 2001:db8:1::30/64 dev v0 nodad
check "a new IPv6 address alone is sent at the next start" run_once 2001:db8:1::30
check "with the IPv4 address the service sees" in_dns home.dyn.test 192.0.2.10

if ((failed)); then tail -n 20 "$log"; fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
