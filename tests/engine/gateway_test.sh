#!/usr/bin/env bash
# What the local network's gateway tells of the published address's reach, as the engine says
# it: Debian's miniupnpd as the gateway (NAT-PMP and UPnP-IGD) in a namespace of its own, on the
# engine's network, learning its external address by STUN from Debian's stund as a carrier
# would show it. A gateway whose own address is carrier-grade NAT space (100.64.1.2) gives the
# carrier-grade NAT text, and the update is sent all the same; one whose address is the echo's
# gives none; with no gateway nothing is claimed. (miniupnpd reports an address of its own
# interface only when it is public, so a carrier's address reaches it by STUN, as on a real
# line behind carrier-grade NAT.)
# Usage: gateway_test.sh CLIENT SERVICE SOURCE_DIR BUILD_DIR (as root)
set -uo pipefail
client=$1 service=$2 src=$3 build=$4
source "$src/scripts/lib/harness.sh"
if [[ -z ${DDNS_IN_NAMESPACE:-} ]]; then
    [[ $(id -u) -eq 0 ]] || { echo "skipped: network namespaces and their servers need root"; exit 77; }
    # A mount namespace too, so the gateway's named namespace is this test's alone.
    exec unshare --net --mount env DDNS_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up
make_work
gw=ddns-gw-$$
mount --make-rprivate / 2>/dev/null
ip netns add "$gw"
trap 'kill "${cleanup_pids[@]}" 2>/dev/null; wait 2>/dev/null; ip netns del "$gw"; rm -rf "$work"' EXIT

# The engine's network 198.51.100.0/24 behind the gateway at .1; the carrier's side, where the
# STUN server answers, on a second link to this namespace.
ip link add lan0 type veth peer name lan0 netns "$gw"
ip link add wan-peer type veth peer name wan0 netns "$gw"
ip addr add 198.51.100.10/24 dev lan0
ip link set lan0 up
ip link set wan-peer up
ip addr add 203.0.113.1/32 dev lo
ip addr add 203.0.113.2/32 dev lo
ip -n "$gw" addr add 198.51.100.1/24 dev lan0
ip -n "$gw" link set lo up
ip -n "$gw" link set lan0 up
ip -n "$gw" link set wan0 up
stund -h 203.0.113.1 -a 203.0.113.2 >"$work/stund.log" 2>&1 &
cleanup_pids+=($!)

# gateway_at ADDRESS/PREFIX CARRIER [NATPMP]: the gateway's own address on its carrier's link,
# and the miniupnpd that learns it by STUN, answering UPnP and, unless NATPMP is no, NAT-PMP.
gateway_at() {
    [[ -n ${upnpd:-} ]] && { kill "$upnpd"; wait "$upnpd" 2>/dev/null; }
    ip -n "$gw" addr flush dev wan0
    ip addr flush dev wan-peer
    ip -n "$gw" addr add "$1" dev wan0
    ip addr add "$2/${1#*/}" dev wan-peer
    ip -n "$gw" route replace 203.0.113.1/32 via "$2"
    ip -n "$gw" route replace 203.0.113.2/32 via "$2"
    printf '%s\n' ext_ifname=wan0 listening_ip=lan0 "enable_natpmp=${3:-yes}" enable_upnp=yes \
        ext_perform_stun=yes ext_stun_host=203.0.113.1 secure_mode=no \
        uuid=8d4b2f3e-1c2a-4b5d-9e6f-0a1b2c3d4e5f \
        'allow 1024-65535 198.51.100.0/24 1024-65535' 'deny 0-65535 0.0.0.0/0 0-65535' \
        >"$work/miniupnpd.conf"
    ip netns exec "$gw" miniupnpd -d -f "$work/miniupnpd.conf" -P "$work/miniupnpd.pid" >"$work/miniupnpd.log" 2>&1 &
    upnpd=$!
    cleanup_pids+=($upnpd)
    wait_until 10 grep -q 'STUN: \.\.\. done\|Port forwarding is now' "$work/miniupnpd.log"
}

"$src/tools/make-test-ca.sh" "$work/ca" >/dev/null
rm -f "$work/ready"
printf '%s\n' 203.0.113.7 >"$work/echo"  # the address the echo sees
"$service" --http_port=47080 --https_port=47443 --cert="$work/ca/server.pem" \
    --key="$work/ca/server.key" --record="$work/updates" --ready="$work/ready" \
    --echo="$work/echo" --account=demo:demo-pass --host=demo:home.example >/dev/null &
cleanup_pids+=($!)
wait_until 10 test -s "$work/ready" || { echo "the local service did not start"; exit 1; }
updates() { cat "$work/updates" 2>/dev/null | wc -l; }

machine=$build/local/machine
rm -rf "$machine" "$build/local/run"
"$src/scripts/setup-machine.sh" "$machine" ddns-client "$build/local/autostart" >/dev/null
mkdir -p "$build/local/run"
# start_engine LAST: the engine's first cycle, the address it last delivered being LAST.
start_engine() {
    [[ -n ${engine:-} ]] && { kill "$engine"; wait "$engine" 2>/dev/null; }
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
        '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"interval"=dword:00000000' \
        "\"lastIP\"=\"$1\"" >"$machine/settings.reg"
    : >"$work/engine.log"
    env -i PATH=/usr/bin:/bin CURL_CA_BUNDLE="$work/ca/ca.pem" DDNS_ASK_GATEWAY=1 \
        LSAN_OPTIONS="suppressions=$src/tests/desktop/lsan.supp:print_suppressions=0" \
        "$client" --engine 2>>"$work/engine.log" &
    engine=$!
    cleanup_pids+=($engine)
}
logged() { grep -q -- "$1" "$work/engine.log"; }
said() {  # said TEXT: the engine's log says TEXT within 20 s, else shows what it said
    wait_until 20 logged "$1" && return 0
    sed 's/^/#   /' "$work/engine.log" "$work/miniupnpd.log" >&2
    return 1
}
cgnat="this network is behind carrier-grade NAT (the gateway's own address is 100.64.1.2), so the published address cannot reach this machine from outside"

# No gateway yet: the engine's network has no way out.
start_engine 203.0.113.1
check "with no gateway the update is sent" said "203.0.113.7 — updated [0-9:]* — not verified$"
check "... and nothing is claimed, nor asked" bash -c "! grep -q 'NAT\|sendto' '$work/engine.log'"

ip route add default via 198.51.100.1
check "the gateway learns its carrier's address" gateway_at 100.64.1.2/10 100.64.0.1
before=$(updates)
start_engine 203.0.113.1
check "a gateway in carrier-grade NAT space is told of" said "203.0.113.7 — updated [0-9:]* — not verified — $cgnat"
check "... and the update is sent all the same" test "$(updates)" -eq $((before + 1))

check "... asked by NAT-PMP" grep -q 'NAT-PMP public address request' "$work/miniupnpd.log"

check "a gateway that answers UPnP alone" gateway_at 100.64.1.2/10 100.64.0.1 no
start_engine 203.0.113.1
check "... is told of by UPnP" said "203.0.113.7 — updated [0-9:]* — not verified — $cgnat"
check "... asked by UPnP" grep -q 'GetExternalIPAddress' "$work/miniupnpd.log"

check "the gateway's address is the echo's" gateway_at 203.0.113.7/24 203.0.113.254
start_engine 203.0.113.1
check "a gateway that holds the echo's address gives no such text" \
    said "203.0.113.7 — updated [0-9:]* — not verified$"
check "... the gateway having answered" grep -q 'NAT-PMP public address request' "$work/miniupnpd.log"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
