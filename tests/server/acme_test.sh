#!/usr/bin/env bash
# An ACME DNS-01 certificate through the update service, with real parts only, in a network
# namespace of the test's own: pebble (a test ACME server) validates against BIND, lego asks
# the service to set and remove the challenge's TXT record in lego's `httpreq` protocol.
# Usage: acme_test.sh SERVER SOURCE_DIR
set -uo pipefail
server=$1 src=$2
source "$src/scripts/lib/harness.sh"
in_own_network "$0" "$@" || exit 1
make_work
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"

start_bind_primary "$work/primary" 47053 47054 || exit 1
write_service_config "$work/service" 47180 47543 47053 "$work/primary/tsig.key"
printf 'router pass\n' | "$server" --config "$work/service/server.conf" account set router router.dyn.test >/dev/null
printf 'other pass\n' | "$server" --config "$work/service/server.conf" account set other other.dyn.test >/dev/null
start_service "$server" "$work/service" || exit 1
ca=$work/service/ca/ca.pem
log=$work/service/service.log

# pebble serves ACME with the service's test certificate and asks BIND for the challenge.
cat >"$work/pebble.json" <<JSON
{"pebble": {"listenAddress": "127.0.0.1:14000", "managementListenAddress": "127.0.0.1:15000",
 "certificate": "$work/service/ca/server.pem", "privateKey": "$work/service/ca/server.key",
 "httpPort": 5002, "tlsPort": 5001, "ocspResponderURL": "", "externalAccountBindingRequired": false}}
JSON
PEBBLE_VA_NOSLEEP=1 PEBBLE_WFE_NONCEREJECT=0 pebble -config "$work/pebble.json" \
    -dnsserver 127.0.0.1:47053 >"$work/pebble.log" 2>&1 &
cleanup_pids+=($!)
wait_until 10 curl -sf --cacert "$ca" -o /dev/null https://localhost:14000/dir || {
    echo "pebble did not start"
    cat "$work/pebble.log"
    exit 1
}

challenge() {  # challenge PATH USER:PASSWORD NAME: what the service answers
    curl -s -o /dev/null -w '%{http_code}' --cacert "$ca" -u "$2" \
        --data "{\"fqdn\": \"$3\", \"value\": \"LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM\"}" \
        "https://localhost:47543/$1"
}
check "another account's host is refused" \
    test "$(challenge present 'other:other pass' _acme-challenge.router.dyn.test.)" = 403
check "a name that is no challenge is refused" \
    test "$(challenge present 'router:router pass' router.dyn.test.)" = 400

lego_run() {
    HTTPREQ_ENDPOINT=https://localhost:47543 HTTPREQ_USERNAME=router HTTPREQ_PASSWORD='router pass' \
        SSL_CERT_FILE=$ca LEGO_CA_CERTIFICATES=$ca \
        lego --server https://localhost:14000/dir --accept-tos --email admin@dyn.test \
        --dns httpreq --dns.resolvers 127.0.0.1:47053 --dns.disable-cp \
        --domains router.dyn.test --path "$work/lego" run >"$work/lego.log" 2>&1
}
check "lego obtains a certificate through the service" lego_run
check "for the account's host" sh -c "openssl x509 -noout -ext subjectAltName -in '$work/lego/certificates/router.dyn.test.crt' | grep -q 'DNS:router.dyn.test'"
check "the service set the challenge and removed it" \
    sh -c "grep -q 'POST /present 200 .*challenge set' '$log' && grep -q 'POST /cleanup 200 .*challenge removed' '$log'"
check "the TXT record is gone afterwards" \
    test -z "$(dig +short -p 47053 @127.0.0.1 _acme-challenge.router.dyn.test TXT)"
if ((failed)); then
    tail -n 20 "$work/lego.log" "$log" "$work/pebble.log"
fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
