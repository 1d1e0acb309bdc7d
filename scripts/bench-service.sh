#!/usr/bin/env bash
# The update service under load beside nsupdate, in one run against one BIND 9 primary on
# loopback: ACCOUNTS accounts (default 100), ROUNDS updates each (default 20), THREADS at once
# (default 8). The service's updates each go through the whole digest login; every update is a
# new address, and the last one of every host is confirmed with dig afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target varkel-ddns-server service_load >/dev/null
accounts=${ACCOUNTS:-100} rounds=${ROUNDS:-20} threads=${THREADS:-8}
server=build/bench/server/varkel-ddns-server
work=$(mktemp -d)
chmod 755 "$work"
cleanup_pids=()
trap 'kill "${cleanup_pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
source scripts/lib/harness.sh
source scripts/lib/bind.sh
source scripts/lib/service.sh

start_bind_primary "$work/primary" 47073 47074
write_service_config "$work/service" 47190 47553 47073 "$work/primary/tsig.key" \
    update_limit=0/1 login_failure_limit=0/1 threads=16
for ((a = 0; a < accounts; a++)); do
    printf 'pass-%d\n' "$a" | "$server" --config "$work/service/server.conf" account set "load$a" "load$a.dyn.test" >/dev/null
done
start_service "$server" "$work/service" >/dev/null

confirm() {  # confirm FILE: every "host address" line of FILE is what DNS answers
    local host address wrong=0
    while read -r host address; do
        [[ $(dig +short -p 47073 @127.0.0.1 "$host" A) == "$address" ]] || wrong=$((wrong + 1))
    done <"$1"
    echo "confirmed in DNS: $(($(wc -l <"$1") - wrong)) of $(wc -l <"$1") hosts"
}

echo "== $((accounts * rounds)) updates for $accounts accounts, $threads at once"
build/bench/tests/service_load localhost 47553 "$work/service/ca/ca.pem" "$accounts" "$rounds" \
    "$threads" 2>"$work/service-last" | tee "$work/service-rate"
confirm "$work/service-last"

# The same number of updates straight to BIND with nsupdate, split over as many processes.
for ((t = 0; t < threads; t++)); do : >"$work/ns$t"; done
for ((r = 0; r < rounds; r++)); do
    for ((a = 0; a < accounts; a++)); do
        printf 'server 127.0.0.1 47073\nupdate delete ns%d.dyn.test A\nupdate add ns%d.dyn.test 60 A 10.%d.%d.%d\nsend\n' \
            "$a" "$a" $((r % 250)) $((a / 250)) $((a % 250 + 1)) >>"$work/ns$((a % threads))"
    done
done
for ((a = 0; a < accounts; a++)); do
    echo "ns$a.dyn.test 10.$(((rounds - 1) % 250)).$((a / 250)).$((a % 250 + 1))"
done >"$work/ns-last"
start=$(date +%s.%N)
for ((t = 0; t < threads; t++)); do nsupdate -k "$work/primary/tsig.key" "$work/ns$t" & done
wait $(jobs -p | tail -n "$threads")
seconds=$(echo "$(date +%s.%N) - $start" | bc -l)
printf 'nsupdate: %d updates in %.2f s = %.0f updates/s\n' $((accounts * rounds)) "$seconds" \
    "$(echo "$accounts * $rounds / $seconds" | bc -l)" | tee "$work/ns-rate"
confirm "$work/ns-last"
service_rate=$(sed -n 's/.* = \([0-9]*\) updates\/s.*/\1/p' "$work/service-rate")
ns_rate=$(sed -n 's/.* = \([0-9]*\) updates\/s.*/\1/p' "$work/ns-rate")
printf 'the service reaches %.2f of nsupdate'"'"'s rate\n' "$(echo "$service_rate / $ns_rate" | bc -l)"

# Three instances behind haproxy sharing their nonces and limits on Redis, with the same load,
# beside the one instance above that keeps them in memory.
redis-server --port 6391 --bind 127.0.0.1 --save '' --appendonly no >/dev/null 2>&1 &
cleanup_pids+=($!)
wait_until 10 sh -c "redis-cli -p 6391 ping 2>/dev/null | grep -q PONG"
backends=""
for i in 1 2 3; do
    mkdir -p "$work/i$i"
    cp -r "$work/service/ca" "$work/i$i/"
    write_service_config "$work/i$i" $((47190 + i)) $((47553 + i)) 47073 "$work/primary/tsig.key" \
        update_limit=0/1 login_failure_limit=0/1 threads=16 "accounts=$work/service/accounts" \
        redis=127.0.0.1:6391
    start_service "$server" "$work/i$i" >/dev/null
    backends+="    server i$i 127.0.0.1:$((47553 + i))"$'\n'
done
printf '%s\n' defaults '    mode tcp' '    timeout connect 1s' '    timeout client 30s' \
    '    timeout server 30s' frontend\ updates '    bind 127.0.0.1:47560' \
    '    default_backend instances' backend\ instances '    balance roundrobin' >"$work/haproxy.cfg"
printf '%s' "$backends" >>"$work/haproxy.cfg"
haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
cleanup_pids+=($!)
wait_until 10 curl -s -o /dev/null --cacert "$work/service/ca/ca.pem" https://localhost:47560/u/ || { cat "$work/haproxy.cfg" "$work/haproxy.log"; exit 1; }
echo "== the same load on three instances behind haproxy, sharing Redis"
build/bench/tests/service_load localhost 47560 "$work/service/ca/ca.pem" "$accounts" "$rounds" \
    "$threads" 2>"$work/three-last" | tee "$work/three-rate"
confirm "$work/three-last"
three_rate=$(sed -n 's/.* = \([0-9]*\) updates\/s.*/\1/p' "$work/three-rate")
printf 'three instances sharing Redis reach %.2f of one instance alone\n' \
    "$(echo "$three_rate / $service_rate" | bc -l)"

# What costs an attacker nothing: slow and idle connections beside a real update, oversized
# requests and their memory, and the price of a wrong password for known and unknown names.
echo "== hostile clients (release build)"
tests/server/hostile_clients_test.sh "$PWD/$server" "$src" bench
