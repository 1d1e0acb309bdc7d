#!/usr/bin/env bash
# The Windows program under Wine with both address families, in a network namespace of the
# test's own whose veth pair holds a stable global, a ULA and a link-local IPv6 address: the
# update holds the stable one beside the IPv4 address, and curl is told to speak IPv4. The
# stand-in curl.exe notes what it was given. (Wine reports every address as preferred with no
# duplicate-detection state, so a deprecated or temporary address cannot be shown to it; the
# table of the address choice covers those.)
# Usage: dual_stack_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: a network namespace needs root"
    exit 77
fi
if [[ -z ${DDNS_IN_NAMESPACE:-} ]]; then
    # Wine's own server must start in the namespace, to see its addresses.
    /usr/lib/wine/wineserver -k 2>/dev/null
    exec unshare --net env DDNS_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up &&
    ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up &&
    ip addr add 2001:db8:1::20/64 dev v0 nodad &&
    ip addr add fd00::10/64 dev v0 nodad &&
    ip addr add fe80::10/64 dev v0 nodad || exit 1

source "$src/scripts/lib/harness.sh"
source "$src/tests/windows/wine_harness.sh"
work=$(mktemp -d)
cleanup_work() { cleanup; rm -rf "$work"; }
trap cleanup_work EXIT

check "GetAdaptersAddresses gives the stable address to choose" \
    env DDNS_EXPECT_IPV6=2001:db8:1::20 "$wine" "$build/tests/windows/ddns_win32_tests.exe" \
    --gtest_filter='Win32InterfaceAddresses*'

cp "$build/src/varkel-ddns-client.exe" "$build/tests/windows/curl.exe" "$work/"
key='HKLM\Software\VarkelNET\DynDNSClient'
reg delete 'HKLM\Software\VarkelNET' /f
for value in 'username REG_SZ demo' 'password REG_SZ ZGVtby1wYXNz' 'chkCustomIPScript REG_DWORD 1' \
    'ipv6 REG_DWORD 1'; do
    read -r name type data <<<"$value"
    reg add "$key" /v "$name" /t "$type" /d "$data" /f
done
reg add "$key" /v edtCustomIpScript /t REG_SZ /d "cmd /c echo 203.0.113.7" /f

"$wine" "$work/varkel-ddns-client.exe" &
check "the first cycle runs curl" wait_until 60 test -s "$work/curl-args.txt"
sent() { tr -d '\r\n' <"$work/curl-args.txt"; }
# The script's line break stays in the form, as it always has; the service takes it off.
both_sent() { [[ $(sent) == *"--silent --ipv4 --digest "*'"hn=-&IP=203.0.113.7&IP6=2001:db8:1::20"'* ]]; }
check "curl speaks IPv4 and the update holds both addresses" both_sent
check "the ULA and link-local addresses are never sent" sh -c "! grep -q -e fd00: -e fe80: '$work/curl-args.txt'"
stored() { "$wine" reg query "$key" /v lastIP6 /reg:32 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$1"; }
check "lastIP6 holds the address sent" stored 2001:db8:1::20
if ((failed)); then echo "curl was given: $(sent)"; fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
