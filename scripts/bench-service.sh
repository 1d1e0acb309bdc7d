#!/usr/bin/env bash
# The update service under load beside nsupdate, in one run against one BIND 9 primary on
# loopback, figures side by side at the end:
#   - The headline cases, each for SLICES slices of SLICE_SECONDS (default 4 of 5 s: 20 s a case),
#     interleaved so that the machine's moods fall on every case alike: nsupdate straight to
#     BIND (its zone named, so no SOA is asked first); one instance with its state in memory;
#     three instances sharing Redis behind haproxy. THREADS at once (default 8) over ACCOUNTS
#     accounts (default 200), every update a new address through the whole digest login on a
#     kept-alive connection. For each: updates/s, the CPU an update costs summed over every
#     server process (BIND, the instances, Redis, haproxy), and the zone's serial counted
#     against the OK answers.
#   - ROUTERS routers (default 1000) logging in with Basic on "/nic/update" with an unchanged
#     address, on one instance and on the three: their first logins, then ROUNDS repeats
#     (default 4), and the new TLS connections of 3 s: counted runs, not slices.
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
slices=${SLICES:-4} slice_seconds=${SLICE_SECONDS:-5}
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
serial() { dig +short -p 47073 @127.0.0.1 dyn.test SOA | awk '{print $3}'; }

# Three instances behind haproxy sharing their nonces, limits and verified logins on Redis.
redis-server --port 6391 --bind 127.0.0.1 --save '' --appendonly no >/dev/null 2>&1 &
redis_pid=$!
cleanup_pids+=($redis_pid)
wait_until 10 sh -c "redis-cli -p 6391 ping 2>/dev/null | grep -q PONG"
backends="" three_pids=""
for i in 1 2 3; do
    mkdir -p "$work/i$i"
    cp -r "$work/service/ca" "$work/i$i/"
    write_service_config "$work/i$i" $((47190 + i)) $((47553 + i)) 47073 "$work/primary/tsig.key" \
        update_limit=0/1 login_failure_limit=0/1 threads=16 "accounts=$work/service/accounts" \
        redis=127.0.0.1:6391 "operator_port=$((47290 + i))"
    start_service "$server" "$work/i$i" >/dev/null
    three_pids+=" $(cat "$work/i$i/service.pid")"
    backends+="    server i$i 127.0.0.1:$((47553 + i)) check port $((47290 + i)) inter 1s"$'\n'
done
printf '%s\n' defaults '    mode tcp' '    timeout connect 1s' '    timeout client 30s' \
    '    timeout server 30s' frontend\ updates '    bind 127.0.0.1:47560' \
    '    default_backend instances' backend\ instances '    balance roundrobin' \
    '    option httpchk GET /health' >"$work/haproxy.cfg"
printf '%s' "$backends" >>"$work/haproxy.cfg"
haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
haproxy_pid=$!
cleanup_pids+=($haproxy_pid)
wait_until 10 curl -s -o /dev/null --cacert "$ca" https://localhost:47560/u/ || { cat "$work/haproxy.cfg" "$work/haproxy.log"; exit 1; }
for a in $(seq 0 $((accounts - 1))); do  # nsupdate's hosts, as the service's have theirs
    printf 'server 127.0.0.1 47073\nzone dyn.test\nupdate add ns%d.dyn.test 60 A 10.250.0.1\nsend\n' "$a"
done | nsupdate -k "$work/primary/tsig.key"

# The headline cases, interleaved: each slice adds its updates, OK answers, seconds, the serial's
# steps and every server process's CPU ticks (1/100 s) to its case's sums.
declare -A sum_updates sum_ok sum_seconds sum_serial sum_cpu sum_parts next_round
cases=(nsupdate one three)
case_pids() {
    case $1 in
        nsupdate) echo "$bind_pid" ;;
        one) echo "$one_pid $bind_pid" ;;
        three) echo "$three_pids $bind_pid $redis_pid $haproxy_pid" ;;
    esac
}
run_slice() {
    case $1 in
        nsupdate) tests/bench/nsupdate_load.py "$work/primary/tsig.key" 47073 "$accounts" \
            "$slice_seconds" "$threads" "${next_round[$1]:-0}" ;;
        one) "$load" digest-for localhost 47553 "$ca" "$accounts" "$slice_seconds" "$threads" \
            "${next_round[$1]:-0}" ;;
        three) "$load" digest-for localhost 47560 "$ca" "$accounts" "$slice_seconds" "$threads" \
            "${next_round[$1]:-0}" ;;
    esac
}
echo "== $slices slices of ${slice_seconds} s for each case, interleaved"
for ((slice = 0; slice < slices; slice++)); do
    for c in "${cases[@]}"; do
        pids=$(case_pids "$c")
        declare -A before=()
        for pid in $pids; do before[$pid]=$(ticks "$pid"); done
        first_serial=$(serial)
        read -r _ updates ok seconds next < <(run_slice "$c" | grep '^slice ')
        last_serial=$(serial)
        cpu=0 parts=""
        for pid in $pids; do
            spent=$(($(ticks "$pid") - before[$pid]))
            cpu=$((cpu + spent))
            parts+=" $spent"
        done
        printf '  %-9s slice %d: %6d updates in %6.2f s, %d OK, serial +%d\n' "$c" "$slice" \
            "$updates" "$seconds" "$ok" $((last_serial - first_serial))
        sum_updates[$c]=$((${sum_updates[$c]:-0} + updates))
        sum_ok[$c]=$((${sum_ok[$c]:-0} + ok))
        sum_seconds[$c]=$(echo "${sum_seconds[$c]:-0} + $seconds" | bc -l)
        sum_serial[$c]=$((${sum_serial[$c]:-0} + last_serial - first_serial))
        sum_cpu[$c]=$((${sum_cpu[$c]:-0} + cpu))
        read -ra previous <<<"${sum_parts[$c]:-}"
        read -ra now <<<"$parts"
        total=""
        for i in "${!now[@]}"; do total+=" $((${previous[$i]:-0} + now[i]))"; done
        sum_parts[$c]=$total
        next_round[$c]=$next
    done
done
per_update() { echo "$1 * 10 / $2" | bc -l; }  # ticks of 1/100 s over N updates, in ms
headline() {  # headline CASE LABEL PART_NAMES...
    local c=$1 label=$2 rate cpu detail="" i=0
    shift 2
    rate=$(echo "${sum_updates[$c]} / ${sum_seconds[$c]}" | bc -l)
    cpu=$(per_update "${sum_cpu[$c]}" "${sum_updates[$c]}")
    read -ra parts <<<"${sum_parts[$c]}"
    for name in "$@"; do
        detail+=$(printf '%s %.2f, ' "$name" "$(per_update "${parts[$i]}" "${sum_updates[$c]}")")
        i=$((i + 1))
    done
    printf '%-42s %7.0f %7.2f %8.2f  (%s)  %d OK, serial +%d\n' "$label" "$rate" \
        "$(echo "$rate / $ns_rate" | bc -l)" "$cpu" "${detail%, }" "${sum_ok[$c]}" "${sum_serial[$c]}"
}
ns_rate=$(echo "${sum_updates[nsupdate]} / ${sum_seconds[nsupdate]}" | bc -l)
{
    echo
    echo "== the headline cases: $accounts hosts, $threads at once, $slices × ${slice_seconds} s each, interleaved"
    printf '%-42s %7s %7s %8s\n' "" "per s" "× nsupd" "CPU ms"
    headline nsupdate "nsupdate straight to BIND" BIND
    headline one "one instance, memory, kept-alive" service BIND
    headline three "three instances, Redis, haproxy, kept-alive" "instance 1" "instance 2" \
        "instance 3" BIND Redis haproxy
} | tee "$work/headline"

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

echo
cat "$work/headline"
echo
echo "== counted runs ($routers routers, $rounds rounds, $threads at once)"
printf '%-52s %8s %8s\n' "" "per s" "× nsupdate"
row() { printf '%-52s %8s %8.2f\n' "$1" "$2" "$(echo "$2 / $ns_rate" | bc -l)"; }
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
