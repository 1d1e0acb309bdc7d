#!/usr/bin/env bash
# The update service under load beside nsupdate, in one run against one BIND 9 primary on
# loopback, figures side by side at the end:
#   - ACCOUNTS accounts (default 200) × ROUNDS updates (default 4), THREADS at once (default 8):
#     nsupdate straight to BIND; one instance with its state in memory; three instances sharing
#     Redis behind haproxy. Every update goes through the whole digest login and is a new
#     address; the last one of every host is confirmed with dig afterwards.
#   - ROUTERS routers (default 1000) logging in with Basic on "/nic/update" with an unchanged
#     address, on one instance and on the three: their first logins, then ROUNDS repeats.
#   - What each kind of request costs the service and BIND in CPU time, for the README's
#     capacity estimate.
#   - The repeating routers on one instance whose accounts are in PostgreSQL, and the CPU a
#     request costs the service and the database.
#   - A paused Redis: what a request costs while Redis does not answer.
#   - Hostile clients, from their own test.
#   - The accounts at scale in the file and in PostgreSQL, from bench-accounts.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target varkel-ddns-server service_load >/dev/null
accounts=${ACCOUNTS:-200} rounds=${ROUNDS:-4} threads=${THREADS:-8} routers=${ROUTERS:-1000}
server=build/bench/server/varkel-ddns-server
load=build/bench/tests/service_load
work=$(mktemp -d)
chmod 755 "$work"
cleanup_pids=()
trap 'kill -CONT "${cleanup_pids[@]}" 2>/dev/null; kill "${cleanup_pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
source scripts/lib/harness.sh
source scripts/lib/bind.sh
source scripts/lib/service.sh

start_bind_primary "$work/primary" 47073 47074
write_service_config "$work/service" 47190 47553 47073 "$work/primary/tsig.key" \
    update_limit=0/1 login_failure_limit=0/1 threads=16
made=$((accounts > routers ? accounts : routers))
echo "== making $made accounts"
seq 0 $((made - 1)) | xargs -P 2 -I{} sh -c \
    "printf 'pass-{}\n' | '$server' --config '$work/service/server.conf' account set load{} load{}.dyn.test >/dev/null"
start_service "$server" "$work/service" >/dev/null
ca=$work/service/ca/ca.pem

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # CPU time of a process, in 1/100 s
one_pid=$(cat "$work/service/service.pid") bind_pid=$(cat "$work/primary/named.pid.shell")
cost() {  # cost LABEL COUNT BEFORE_SERVICE BEFORE_BIND: CPU per request of the service and BIND
    printf '%-44s service %.3f ms, BIND %.3f ms\n' "$1" \
        "$(echo "($(ticks "$one_pid") - $3) * 10 / $2" | bc -l)" \
        "$(echo "($(ticks "$bind_pid") - $4) * 10 / $2" | bc -l)" | tee -a "$work/costs"
}
rate() { sed -n "s/^$1: .* = \([0-9]*\) updates\/s.*/\1/p" "$2"; }
confirm() {  # confirm FILE: every "host address" line of FILE is what DNS answers
    local host address wrong=0
    while read -r host address; do
        [[ $(dig +short -p 47073 @127.0.0.1 "$host" A) == "$address" ]] || wrong=$((wrong + 1))
    done <"$1"
    echo "confirmed in DNS: $(($(wc -l <"$1") - wrong)) of $(wc -l <"$1") hosts"
}

echo "== $((accounts * rounds)) digest updates for $accounts accounts, $threads at once, one instance"
s=$(ticks "$one_pid") b=$(ticks "$bind_pid")
"$load" digest localhost 47553 "$ca" "$accounts" "$rounds" "$threads" 2>"$work/one-last" |
    tee "$work/one"
cost "CPU per digest update (two requests):" $((accounts * rounds)) "$s" "$b"
confirm "$work/one-last"
echo "== $routers routers, $rounds rounds, $threads at once, one instance"
s=$(ticks "$one_pid") b=$(ticks "$bind_pid")
"$load" router localhost 47553 "$ca" "$routers" 1 "$threads" | tee "$work/one-routers"
cost "CPU per router's first login (Argon2id):" "$routers" "$s" "$b"
s=$(ticks "$one_pid") b=$(ticks "$bind_pid")
"$load" router localhost 47553 "$ca" "$routers" "$rounds" "$threads" | tee -a "$work/one-routers"
cost "CPU per repeated router request (unchanged):" $((routers * rounds)) "$s" "$b"
echo "== new TLS connections for 3 s (the test certificate: RSA 2048)"
s=$(ticks "$one_pid") b=$(ticks "$bind_pid")
handshakes=$(openssl s_time -connect 127.0.0.1:47553 -new -time 3 -CAfile "$ca" 2>/dev/null |
    sed -n 's/^\([0-9]*\) connections in .*/\1/p' | head -n 1)
cost "CPU per new TLS connection (handshake):" "$handshakes" "$s" "$b"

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
echo "== the same $((accounts * rounds)) updates with nsupdate straight to BIND"
start=$(date +%s.%N)
for ((t = 0; t < threads; t++)); do nsupdate -k "$work/primary/tsig.key" "$work/ns$t" & done
wait $(jobs -p | tail -n "$threads")
seconds=$(echo "$(date +%s.%N) - $start" | bc -l)
printf 'nsupdate: %d updates in %.2f s = %.0f updates/s\n' $((accounts * rounds)) "$seconds" \
    "$(echo "$accounts * $rounds / $seconds" | bc -l)" | tee "$work/ns"
confirm "$work/ns-last"

# Three instances behind haproxy sharing their nonces, limits and verified logins on Redis.
redis-server --port 6391 --bind 127.0.0.1 --save '' --appendonly no >/dev/null 2>&1 &
redis_pid=$!
cleanup_pids+=($redis_pid)
wait_until 10 sh -c "redis-cli -p 6391 ping 2>/dev/null | grep -q PONG"
backends=""
for i in 1 2 3; do
    mkdir -p "$work/i$i"
    cp -r "$work/service/ca" "$work/i$i/"
    write_service_config "$work/i$i" $((47190 + i)) $((47553 + i)) 47073 "$work/primary/tsig.key" \
        update_limit=0/1 login_failure_limit=0/1 threads=16 "accounts=$work/service/accounts" \
        redis=127.0.0.1:6391 "operator_port=$((47290 + i))"
    start_service "$server" "$work/i$i" >/dev/null
    backends+="    server i$i 127.0.0.1:$((47553 + i)) check port $((47290 + i)) inter 1s"$'\n'
done
printf '%s\n' defaults '    mode tcp' '    timeout connect 1s' '    timeout client 30s' \
    '    timeout server 30s' frontend\ updates '    bind 127.0.0.1:47560' \
    '    default_backend instances' backend\ instances '    balance roundrobin' \
    '    option httpchk GET /health' >"$work/haproxy.cfg"
printf '%s' "$backends" >>"$work/haproxy.cfg"
haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
cleanup_pids+=($!)
wait_until 10 curl -s -o /dev/null --cacert "$ca" https://localhost:47560/u/ || { cat "$work/haproxy.cfg" "$work/haproxy.log"; exit 1; }
echo "== the same digest load on three instances behind haproxy, sharing Redis"
"$load" digest localhost 47560 "$ca" "$accounts" "$rounds" "$threads" 2>"$work/three-last" |
    tee "$work/three"
confirm "$work/three-last"
echo "== the same routers on the three instances"
"$load" router localhost 47560 "$ca" "$routers" 1 "$threads" | tee "$work/three-routers"
"$load" router localhost 47560 "$ca" "$routers" "$rounds" "$threads" | tee -a "$work/three-routers"

# The routers again on one instance whose accounts are in PostgreSQL: a lookup a request.
source scripts/lib/postgres.sh
start_postgres "$work/postgres" 47434
mkdir -p "$work/db"
cp -r "$work/service/ca" "$work/db/"
write_service_config "$work/db" 47199 47569 47073 "$work/primary/tsig.key" update_limit=0/1 \
    login_failure_limit=0/1 threads=16 "accounts=$postgres_url"
"$server" --config "$work/db/server.conf" account import "$work/service/accounts" >/dev/null
start_service "$server" "$work/db" >/dev/null
db_pid=$(cat "$work/db/service.pid")
database_ticks() {
    local pid sum=0
    for pid in "$postgres_pid" $(pgrep -P "$postgres_pid"); do sum=$((sum + $(ticks "$pid"))); done
    echo "$sum"
}
echo "== the same routers on one instance, accounts in PostgreSQL"
"$load" router localhost 47569 "$ca" "$routers" 1 "$threads" >/dev/null
s=$(ticks "$db_pid") p=$(database_ticks)
"$load" router localhost 47569 "$ca" "$routers" "$rounds" "$threads" | tee "$work/db-routers"
printf '%-44s service %.3f ms, PostgreSQL %.3f ms\n' "CPU per repeated router request, PostgreSQL:" \
    "$(echo "($(ticks "$db_pid") - $s) * 10 / ($routers * $rounds)" | bc -l)" \
    "$(echo "($(database_ticks) - $p) * 10 / ($routers * $rounds)" | bc -l)" | tee -a "$work/costs"
kill "$db_pid"
stop_postgres

echo "== Redis paused: 20 router requests to one instance"
kill -STOP "$redis_pid"
for n in $(seq 20); do
    curl -s -o /dev/null -w '%{time_total}\n' --cacert "$ca" -u load1:pass-1 \
        "https://localhost:47554/nic/update?hostname=load1.dyn.test"
done | sort -n >"$work/paused"
kill -CONT "$redis_pid"
printf 'paused Redis: slowest request %.3f s, median %.3f s\n' "$(tail -n 1 "$work/paused")" \
    "$(sed -n 10p "$work/paused")" | tee "$work/paused-figure"

ns=$(rate nsupdate "$work/ns") one=$(rate service "$work/one") three=$(rate service "$work/three")
echo
echo "== side by side ($((accounts * rounds)) updates of $accounts hosts, $threads at once; $routers routers)"
printf '%-52s %8s %8s\n' "" "per s" "× nsupdate"
row() { printf '%-52s %8s %8.2f\n' "$1" "$2" "$(echo "$2 / $ns" | bc -l)"; }
row "nsupdate straight to BIND" "$ns"
row "one instance, memory, digest login" "$one"
row "three instances, Redis, haproxy, digest login" "$three"
row "one instance: routers' first logins (Argon2id)" "$(rate "routers' first logins" "$work/one-routers")"
row "one instance: routers repeating their login" "$(rate "routers repeating their login" "$work/one-routers")"
row "three instances: routers repeating their login" "$(rate "routers repeating their login" "$work/three-routers")"
row "one instance, PostgreSQL accounts: routers repeating" "$(rate "routers repeating their login" "$work/db-routers")"
cat "$work/paused-figure" "$work/costs"

# What costs an attacker nothing: slow and idle connections beside a real update, oversized
# requests and their memory, and the price of a wrong password for known and unknown names.
echo "== hostile clients (release build)"
tests/server/hostile_clients_test.sh "$PWD/$server" "$src" bench

# The accounts at scale: start-up and a change with many accounts, in the file and in
# PostgreSQL, with the requests answered meanwhile.
echo "== the accounts at scale (release build)"
scripts/bench-accounts.sh "$server"
