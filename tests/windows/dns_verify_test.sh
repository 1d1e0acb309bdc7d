#!/usr/bin/env bash
# The Windows program's DNS verification under Wine, by the same code as Linux's: the zone's own
# servers found through the resolver Windows reports and asked directly, in a network and mount
# namespace of the test's own holding the two-server zone that the Linux engine's test uses.
# Usage: dns_verify_test.sh SOURCE_DIR WINDOWS_BUILD_DIR
set -uo pipefail
src=$1 build=$2
if [[ -z ${DDNS_IN_NAMESPACE:-} ]]; then
    [[ $(id -u) -eq 0 ]] || { echo "skipped: a network namespace and named need root"; exit 77; }
    # Wine's own server must start in the namespace too.
    /usr/lib/wine/wineserver -k 2>/dev/null
    exec unshare --net --mount env DDNS_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up
source "$src/scripts/lib/harness.sh"
source "$src/tests/windows/wine_harness.sh"
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/verify-zone.sh"
work=$(mktemp -d)
chmod 755 "$work"
cleanup_work() { cleanup; rm -rf "$work"; }
trap cleanup_work EXIT
start_verify_zone || exit 1

env DDNS_ZONE_NAME=home.dyn.test DDNS_ZONE_SHOWS=192.0.2.99 \
    "$wine" "$build/tests/windows/ddns_win32_tests.exe" --gtest_filter='LdnsZoneServers*' \
    >"$work/gtest.out" 2>&1
status=$?
tr -d '\r' <"$work/gtest.out" | grep -E '^\[ +(OK|FAILED|SKIPPED) +\]|Failure|Expected|Which' | sed 's/^/# /'
check "the zone's own servers, found through Windows' resolver, show the record" \
    sh -c "test $status -eq 0 && grep -q '\[       OK \] LdnsZoneServers' '$work/gtest.out'"
echo "$passed passed, $failed failed"
test "$failed" -eq 0
