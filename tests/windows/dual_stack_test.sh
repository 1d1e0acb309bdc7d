#!/usr/bin/env bash
# The Windows program under Wine with both address families, in a network namespace of the
# test's own whose veth pair holds a stable global, a ULA and a link-local IPv6 address:
# - the standard post, through the stand-in curl.exe that notes what it was given: curl is told
#   to speak IPv4 and the form holds the stable address beside the IPv4 one;
# - custom parameters with [IP] and [IP6], through the real curl.exe to the update service and
#   BIND: dig answers both records.
# Wine reports every address as preferred with no duplicate-detection state, so a deprecated or
# temporary address cannot be shown to it; the table of the address choice covers those.
# Usage: dual_stack_test.sh SOURCE_DIR WINDOWS_BUILD_DIR SERVER  (after curl_e2e_test.sh built
# curl.exe)
set -uo pipefail
src=$1 build=$2 server=$3
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: a network namespace and named need root"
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
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"
work=$(mktemp -d)
chmod 755 "$work"
cleanup_work() { cleanup; rm -rf "$work"; }
trap cleanup_work EXIT
windows() { echo "Z:${1//\//\\}"; }

check "GetAdaptersAddresses gives the stable address to choose" \
    env DDNS_EXPECT_IPV6=2001:db8:1::20 "$wine" "$build/tests/windows/ddns_win32_tests.exe" \
    --gtest_filter='Win32InterfaceAddresses*'

key='HKLM\Software\VarkelNET\DynDNSClient'
settings() {  # settings VALUE...: the account, IPv6, an address script, and these
    reg delete 'HKLM\Software\VarkelNET' /f
    local value name type data
    for value in 'username REG_SZ demo' 'password REG_SZ ZGVtby1wYXNz' \
        'chkCustomIPScript REG_DWORD 1' 'ipv6 REG_DWORD 1' "$@"; do
        read -r name type data <<<"$value"
        reg add "$key" /v "$name" /t "$type" /d "$data" /f
    done
    reg add "$key" /v edtCustomIpScript /t REG_SZ /d "cmd /c echo 203.0.113.7" /f
}
run_program() {  # run_program FOLDER COMMAND...: the program's first cycle, until COMMAND holds
    "$wine" "$1/varkel-ddns-client.exe" &
    local pid=$!
    shift
    wait_until 60 "$@"
    local status=$?
    kill "$pid" 2>/dev/null
    /usr/lib/wine/wineserver -k 2>/dev/null
    return $status
}

# The standard post, with the stand-in curl.exe.
mkdir "$work/fake"
cp "$build/src/varkel-ddns-client.exe" "$build/tests/windows/curl.exe" "$work/fake/"
settings
stored() { "$wine" reg query "$key" /v lastIP6 /reg:32 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$1"; }
# The cycle ends once the answer is taken in: it is run until lastIP6 is kept, not just sent.
run_program "$work/fake" stored 2001:db8:1::20
check "the first cycle runs curl" test -s "$work/fake/curl-args.txt"
sent() { tr -d '\r\n' <"$work/fake/curl-args.txt"; }
# The script's line break stays in the form, as it always has; the service takes it off.
both_sent() { [[ $(sent) == *"--silent --ipv4 --digest "*'"hn=-&IP=203.0.113.7&IP6=2001:db8:1::20"'* ]]; }
check "curl speaks IPv4 and the update holds both addresses" both_sent
check "the ULA and link-local addresses are never sent" sh -c "! grep -q -e fd00: -e fe80: '$work/fake/curl-args.txt'"
check "lastIP6 holds the address sent" stored 2001:db8:1::20
/usr/lib/wine/wineserver -k 2>/dev/null

# Custom parameters, through the real curl.exe to the service and BIND.
start_bind_primary "$work/primary" 47053 47054 || exit 1
write_service_config "$work/service" 47180 47543 47053 "$work/primary/tsig.key"
printf 'demo-pass\n' | "$server" --config "$work/service/server.conf" account set demo home.dyn.test >/dev/null
start_service "$server" "$work/service" || exit 1
mkdir "$work/real"
cp "$build/src/varkel-ddns-client.exe" "$build/curl/curl.exe" "$work/real/"
settings 'rbDefault REG_DWORD 0' 'rbCustomPost REG_DWORD 1'
reg add "$key" /v edtCustomCommand /t REG_SZ /f /d \
    "--silent --ipv4 --digest -u demo:demo-pass -o answer.txt --data hn=home.dyn.test&IP=[IP]&IP6=[IP6] https://localhost:47543/u/"
export CURL_CA_BUNDLE=$(windows "$work/service/ca/ca.pem")
check "the custom post reaches the service" run_program "$work/real" test -s "$work/real/answer.txt"
in_dns() {  # in_dns NAME ADDRESS TYPE
    wait_until 10 sh -c "test \"\$(dig +short +time=1 +tries=1 -p 47053 @127.0.0.1 $1 $3)\" = '$2'"
}
check "BIND holds the IPv4 address" in_dns home.dyn.test 203.0.113.7 A
check "and the stable IPv6 address" in_dns home.dyn.test 2001:db8:1::20 AAAA
if ((failed)); then
    echo "curl was given: $(sent)"
    tail -n 5 "$work/service/service.log"
fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
