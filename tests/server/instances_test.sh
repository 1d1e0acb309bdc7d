#!/usr/bin/env bash
# Three instances of the update service behind haproxy, sharing Redis, on one BIND primary, in
# a network namespace of the test's own: a digest login whose challenge and answer reach two
# instances works and serves once across all; a limit holds across all instances exactly; an
# instance killed under load loses no update it answered; without Redis logins are asked to try
# again later, and they work again when it is back.
# Usage: instances_test.sh SERVER SOURCE_DIR
set -uo pipefail
server=$1 src=$2
source "$src/scripts/lib/harness.sh"
in_own_network "$0" "$@" || exit 1
make_work
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"

start_redis() {
    redis-server --port 6390 --bind 127.0.0.1 --save '' --appendonly no >>"$work/redis.log" 2>&1 &
    redis_pid=$!
    cleanup_pids+=($redis_pid)
    wait_until 10 sh -c "redis-cli -p 6390 ping 2>/dev/null | grep -q PONG"
}
start_redis || exit 1
start_bind_primary "$work/primary" 47053 47054 || exit 1
accounts=$work/accounts
for i in 1 2 3; do
    [[ $i == 1 ]] || { mkdir -p "$work/i$i" && cp -r "$work/i1/ca" "$work/i$i/"; }
    write_service_config "$work/i$i" $((47180 + i)) $((47550 + i)) 47053 "$work/primary/tsig.key" \
        "accounts=$accounts" redis=127.0.0.1:6390 update_limit=6/3600
done
add_account() { printf '%s\n' "$3" | "$server" --config "$work/i1/server.conf" account set "$1" "$2" >/dev/null; }
add_account demo home.dyn.test demo-pass
add_account limited limited.dyn.test limited-pass
for n in $(seq 12); do add_account "load$n" "load$n.dyn.test" "load$n-pass"; done
declare -A pids
for i in 1 2 3; do
    start_service "$server" "$work/i$i" || exit 1
    pids[$i]=$(cat "$work/i$i/service.pid")
done
cat >"$work/haproxy.cfg" <<CFG
defaults
    mode tcp
    timeout connect 1s
    timeout client 10s
    timeout server 10s
    retries 3
    option redispatch
frontend updates
    bind 127.0.0.1:47543
    default_backend instances
backend instances
    balance roundrobin
    server i1 127.0.0.1:47551 check inter 200ms fall 1
    server i2 127.0.0.1:47552 check inter 200ms fall 1
    server i3 127.0.0.1:47553 check inter 200ms fall 1
CFG
haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
cleanup_pids+=($!)
ca=$work/i1/ca/ca.pem
export CURL_CA_BUNDLE=$ca
wait_until 10 curl -s -o /dev/null https://localhost:47543/u/ || { echo "haproxy did not start"; exit 1; }

# A digest login signed for a challenge of instance 1, sent to instance 2, then to instance 3.
sha() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
nonce=$(curl -s -D - -o /dev/null --data hn=- https://localhost:47551/u/ |
    sed -n 's/.*algorithm=SHA-256, nonce="\([0-9a-f]*\)".*/\1/p' | head -n 1)
response=$(sha "$(sha demo:ddns:demo-pass):$nonce:00000001:c0ffee:auth:$(sha POST:/u/)")
authorization="Digest username=\"demo\", realm=\"ddns\", nonce=\"$nonce\", uri=\"/u/\", algorithm=SHA-256, response=\"$response\", qop=auth, nc=00000001, cnonce=\"c0ffee\""
signed() { curl -s -H "Authorization: $authorization" --data "hn=-&IP=192.0.2.1" "https://localhost:$1/u/"; }
check "a challenge of one instance is answered at another" test "$(signed 47552)" = "OK home.dyn.test 192.0.2.1"
check "and that login serves once across all" test "$(signed 47553)" = "ERROR: this login was used before"

# Seven updates, each on a new connection, so haproxy spreads them over the three.
answers=$(for n in $(seq 7); do curl -s -u limited:limited-pass \
    "https://localhost:47543/nic/update?hostname=limited.dyn.test&myip=192.0.2.$((10 + n))"; done)
check "a limit holds across all instances exactly" \
    test "$(grep -c -e '^good' -e '^nochg' <<<"$answers")/$(grep -c '^abuse' <<<"$answers")" = 6/1
check "the instances all took their share" \
    sh -c "for i in 1 2 3; do grep -q 'GET /nic/update 200 .*account=limited' '$work/i'\$i/service.log || exit 1; done"

# Twelve updates at once while instance 2 is killed: whatever was answered OK is in DNS.
load=()
for n in $(seq 12); do
    curl -s --max-time 20 --digest -u "load$n:load$n-pass" --data "hn=-&IP=198.51.100.$n" \
        https://localhost:47543/u/ >"$work/load$n" 2>/dev/null &
    load+=($!)
done
sleep 0.05
kill -9 "${pids[2]}"
wait "${load[@]}"
answered_in_dns() {
    local n answered=0
    for n in $(seq 12); do
        grep -qx "OK load$n.dyn.test 198.51.100.$n" "$work/load$n" || continue
        answered=$((answered + 1))
        [[ $(dig +short -p 47053 @127.0.0.1 "load$n.dyn.test" A) == "198.51.100.$n" ]] || return 1
    done
    echo "  $answered of 12 answered OK, all in DNS"
    test "$answered" -gt 0
}
check "an instance killed under load loses no update it answered" answered_in_dns

# Without Redis a login is asked to try again later; with Redis back it works again.
kill "$redis_pid"
wait "$redis_pid" 2>/dev/null
down=$(curl -s --digest -u demo:demo-pass --data "hn=-&IP=192.0.2.2" https://localhost:47543/u/)
check "without Redis a login is asked to try again later" \
    test "$down" = "ERROR: the service cannot reach its shared store; try again later"
start_redis
check "and works again when Redis is back" \
    test "$(curl -s --digest -u demo:demo-pass --data "hn=-&IP=192.0.2.3" https://localhost:47543/u/)" = "OK home.dyn.test 192.0.2.3"
if ((failed)); then tail -n 5 "$work"/i*/service.log "$work/haproxy.log"; fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
