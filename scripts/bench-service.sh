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

# What costs an attacker nothing: slow and idle connections beside a real update, oversized
# requests and their memory, and the price of a wrong password for known and unknown names.
echo "== hostile clients (release build)"
tests/server/hostile_clients_test.sh "$PWD/$server" "$src" bench
