#!/usr/bin/env bash
# Three instances of the update service behind haproxy, sharing Redis, on one BIND primary, in
# a network namespace of the test's own: a digest login whose challenge and answer reach two
# instances works and serves once across all; a limit holds across all instances exactly; a
# router's verified login is shared through Redis as a hash; the metrics count a known sequence
# of requests; an instance killed under load loses no update it answered; haproxy takes an
# instance whose health check fails out and back; without Redis logins are asked to try again
# later, and they work again when it is back; health names a stopped Redis and a stopped BIND.
# haproxy names each client in the PROXY protocol (v2): failed logins from one client address
# hold back that address alone, and a connection from haproxy's address without the header, or
# with one that names no client, or a header from anyone else, is refused. The accounts are in
# PostgreSQL, imported from a file:
# an account or token set or removed through one instance counts at another at once; without
# the database a login is asked to try again later, and health names it.
# Usage: instances_test.sh SERVER SOURCE_DIR
set -uo pipefail
server=$1 src=$2
source "$src/scripts/lib/harness.sh"
in_own_network "$0" "$@" || exit 1
make_work
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"
source "$src/scripts/lib/postgres.sh"

start_redis() {
    redis-server --port 6390 --bind 127.0.0.1 --save '' --appendonly no >>"$work/redis.log" 2>&1 &
    redis_pid=$!
    cleanup_pids+=($redis_pid)
    wait_until 10 sh -c "redis-cli -p 6390 ping 2>/dev/null | grep -q PONG"
}
start_redis || exit 1
start_postgres "$work/postgres" 47432 || exit 1
for address in 127.0.0.3/8 192.0.2.10/32 192.0.2.20/32 192.0.2.30/32; do ip addr add "$address" dev lo; done
start_bind_primary "$work/primary" 47053 47054 || exit 1
# Instance 3 reaches BIND through a relay, so its DNS can go away alone.
relay_dns() {
    socat UDP4-RECVFROM:47063,fork,reuseaddr UDP4-SENDTO:127.0.0.1:47053 &
    relay_pids=($!)
    socat TCP4-LISTEN:47063,fork,reuseaddr TCP4:127.0.0.1:47053 &
    relay_pids+=($!)
    cleanup_pids+=("${relay_pids[@]}")
}
relay_dns
for i in 1 2 3; do
    [[ $i == 1 ]] || { mkdir -p "$work/i$i" && cp -r "$work/i1/ca" "$work/i$i/"; }
    write_service_config "$work/i$i" $((47180 + i)) $((47550 + i)) $((i == 3 ? 47063 : 47053)) \
        "$work/primary/tsig.key" "accounts=$postgres_url" redis=127.0.0.1:6390 update_limit=6/3600 \
        "operator_port=$((47190 + i))" trusted_proxies=127.0.0.3 proxy_protocol=on
done
# The accounts are made in a file first, then imported into the database.
write_service_config "$work/file" 0 0 47053 "$work/primary/tsig.key"
add_account() { printf '%s\n' "$4" | "$server" --config "$work/$1/server.conf" account set "$2" "$3" >/dev/null; }
add_account file demo home.dyn.test demo-pass
add_account file limited limited.dyn.test limited-pass
for n in $(seq 12); do add_account file "load$n" "load$n.dyn.test" "load$n-pass"; done
check "an accounts file is imported into the database" test \
    "$("$server" --config "$work/i1/server.conf" account import "$work/file/accounts")" = \
    "14 accounts and 0 tokens imported into the PostgreSQL database 'ddns' on 127.0.0.1"
# Instance 3 logs in as a role that may read the tables the import made, and nothing else.
psql_ddns "CREATE ROLE reader LOGIN PASSWORD '$(cat "$work/postgres/password")'" postgres
psql_ddns "GRANT SELECT ON ddns_accounts, ddns_hosts, ddns_tokens TO reader"
sed -i "s#^accounts=postgresql://ddns:#accounts=postgresql://reader:#" "$work/i3/server.conf"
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
    source 127.0.0.3
    option httpchk GET /health
    timeout check 3s
    server i1 127.0.0.1:47551 send-proxy-v2 check port 47191 inter 200ms fall 1 rise 1
    server i2 127.0.0.1:47552 send-proxy-v2 check port 47192 inter 200ms fall 1 rise 1
    server i3 127.0.0.1:47553 send-proxy-v2 check port 47193 inter 200ms fall 1 rise 1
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
logins_kept() {
    local key
    key=$(redis-cli -p 6390 --scan --pattern 'ddns:login:*')
    [[ $(wc -l <<<"$key") == 1 && $key =~ ^ddns:login:[0-9a-f]{32}$ ]] &&
        ! redis-cli -p 6390 get "$key" | grep -q limited-pass
}
check "the router's verified login is kept once in Redis, as hashes" logins_kept

# The clients behind haproxy, as the PROXY protocol names them.
guesses() {
    local n answer
    for n in $(seq 11); do
        answer=$(curl -s --interface 192.0.2.10 -u demo:wrong \
            "https://localhost:47543/nic/update?hostname=home.dyn.test")
    done
    echo "  the 11th: $answer"
    [[ $answer == abuse ]]
}
check "failed logins from one client behind haproxy hold back that client" guesses
check "another client updates the same account meanwhile" test "$(curl -s --interface 192.0.2.20 \
    -u demo:demo-pass "https://localhost:47543/nic/update?hostname=home.dyn.test&myip=192.0.2.7")" \
    = "good 192.0.2.7"
check "the log names the clients, not haproxy" sh -c "grep -q '^[^ ]* 192.0.2.10 GET /nic/update 401' '$work'/i*/service.log &&
    grep -q '^[^ ]* 192.0.2.20 GET /nic/update 200' '$work'/i*/service.log"
check "a connection from haproxy's address without the header is refused" \
    test "$(curl -s -o /dev/null -w '%{http_code}' --interface 127.0.0.3 http://127.0.0.1:47181/c/)" = 000
# A header that names no client (v1 UNKNOWN, v2 LOCAL, v2 with no address family) would leave
# haproxy as the client, and the client's own X-Forwarded-For believed: refused on a client port.
no_client_headers=('v1 UNKNOWN|PROXY UNKNOWN\r\n'
    'v2 LOCAL|\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00'
    'v2 UNSPEC|\r\n\r\n\0\r\nQUIT\n\x21\x00\x00\x00')
for row in "${no_client_headers[@]}"; do
    answer=$( (printf "${row#*|}"; printf 'GET /c/ HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.77\r\nConnection: close\r\n\r\n') |
        curl -s --max-time 5 --interface 127.0.0.3 telnet://127.0.0.1:47181)
    check "a header that names no client is refused on a client port: ${row%%|*}" test -z "$answer"
done
check "a header from anyone else is refused" sh -c "printf 'PROXY TCP4 198.51.100.9 127.0.0.1 5000 80\r\nGET /c/ HTTP/1.1\r\nHost: x\r\n\r\n' |
    curl -s --max-time 5 telnet://127.0.0.1:47181 | head -n 1 | grep -q '^HTTP/1.1 400'"

# The figures of instance 1 after a known sequence: a wrong login, an update, an echo.
metric() { curl -s http://127.0.0.1:47191/metrics | awk -v m="$1" '$1 == m { print $2 }'; }
declare -A before
names=('ddns_requests_total{endpoint="/nic/update",code="401"}'
    'ddns_requests_total{endpoint="/nic/update",code="200"}' 'ddns_requests_total{endpoint="/c/",code="200"}'
    ddns_failed_logins_total ddns_dns_update_seconds_count)
for name in "${names[@]}"; do before[$name]=$(metric "$name"); done
curl -s -o /dev/null -u demo:wrong "https://localhost:47551/nic/update?hostname=home.dyn.test"
curl -s -o /dev/null -u demo:demo-pass "https://localhost:47551/nic/update?hostname=home.dyn.test&myip=192.0.2.5"
curl -s -o /dev/null http://127.0.0.1:47181/c/
counted() {
    local name
    for name in "${names[@]}"; do
        [[ $(($(metric "$name") - ${before[$name]:-0})) == 1 ]] || { echo "  $name"; return 1; }
    done
}
check "the metrics count a known sequence of requests" counted
check "the metrics are not on the public ports" \
    test "$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:47181/metrics)" = 404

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

# Instance 3's DNS goes away: its health check fails, haproxy takes it out, and back.
health() { curl -s "http://127.0.0.1:$1/health"; }
kill "${relay_pids[@]}"
check "an instance that cannot reach its DNS primary says so" \
    wait_until 10 sh -c "curl -s http://127.0.0.1:47193/health | grep -q 'the DNS primary 127.0.0.1 port 47063'"
check "haproxy takes it out" wait_until 10 grep -q 'instances/i3 is DOWN' "$work/haproxy.log"
limited_at_i3=$(grep -c 'account=limited' "$work/i3/service.log")
for n in 1 2 3; do curl -s -o /dev/null -u limited:limited-pass "https://localhost:47543/nic/update?hostname=limited.dyn.test"; done
check "and sends it nothing meanwhile" test "$(grep -c 'account=limited' "$work/i3/service.log")" = "$limited_at_i3"
relay_dns
check "with its DNS back, haproxy takes it back" wait_until 10 grep -q 'instances/i3 is UP' "$work/haproxy.log"
check "and it is healthy" test "$(health 47193)" = OK

# Without Redis a login is asked to try again later; with Redis back it works again.
kill "$redis_pid"
wait "$redis_pid" 2>/dev/null
# Asked of an instance itself: haproxy soon takes out every instance, as none is healthy.
down=$(curl -s --digest -u demo:demo-pass --data "hn=-&IP=192.0.2.2" https://localhost:47551/u/)
check "without Redis a login is asked to try again later" \
    test "$down" = "ERROR: the service cannot reach its shared store; try again later"
start_redis
check "and works again when Redis is back" \
    test "$(curl -s --digest -u demo:demo-pass --data "hn=-&IP=192.0.2.3" https://localhost:47551/u/)" = "OK home.dyn.test 192.0.2.3"
check "haproxy takes the instances back" wait_until 10 sh -c \
    "curl -s --digest -u demo:demo-pass --data 'hn=-&IP=192.0.2.4' https://localhost:47543/u/ | grep -qx 'OK home.dyn.test 192.0.2.4'"
# A Redis that stops answering, still there: each request has its answer, "try again later".
kill -STOP "$redis_pid"
paused() {
    local n answer body
    for n in 1 2 3; do
        answer=$(curl -s --max-time 10 -w ' %{time_total}' -u limited:limited-pass \
            "https://localhost:47551/nic/update?hostname=limited.dyn.test")
        body=${answer% *}
        echo "  answered \"${body%$'\n'}\" in ${answer##* } s"
        [[ $body == $'911\n' ]] || return 1
    done
}
check "a paused Redis gets each request its answer, to try again later" paused
kill -CONT "$redis_pid"
check "and answers again once Redis does" wait_until 10 sh -c \
    "curl -s --digest -u demo:demo-pass --data 'hn=-&IP=192.0.2.6' https://localhost:47551/u/ | grep -qx 'OK home.dyn.test 192.0.2.6'"

# One database for all: what one instance's command changes counts at another at once.
router() {  # router INSTANCE USER PASSWORD HOST: a router's update, straight to one instance
    curl -s -u "$2:$3" "https://localhost:$((47550 + $1))/nic/update?hostname=$4&myip=192.0.2.8"
}
add_account i1 late late.dyn.test late-pass
check "the database refuses a host of another account, as the file does" test \
    "$(echo pass | "$server" --config "$work/i2/server.conf" account set eve late.dyn.test 2>&1)" = \
    "varkel-ddns-server: host 'late.dyn.test' belongs to account 'late'"
check "an account set through one instance logs in at another at once" \
    test "$(router 3 late late-pass late.dyn.test)" = "good 192.0.2.8"
check "a role that may only read serves logins, and a command under it says what it may not do" \
    test "$("$server" --config "$work/i3/server.conf" token set late late.dyn.test 2>&1)" = \
    "varkel-ddns-server: permission denied for table ddns_tokens"
token=$("$server" --config "$work/i2/server.conf" token set late late.dyn.test 2>/dev/null)
check "a token set through one instance is a login at another" \
    test "$(router 1 late.dyn.test "$token" late.dyn.test)" = "nochg 192.0.2.8"
"$server" --config "$work/i2/server.conf" account remove late >/dev/null
check "an account removed through one instance, and its token, are refused at another" \
    test "$(router 1 late late-pass late.dyn.test)/$(router 1 late.dyn.test "$token" late.dyn.test)" = "badauth/badauth"

# What costs the database a session, as its log counts them (psql's own left out).
psql_ddns "ALTER SYSTEM SET log_connections = on" postgres >/dev/null
psql_ddns "SELECT pg_reload_conf()" postgres >/dev/null
sessions() { grep 'connection authorized' "$work/postgres/server.log" | grep -vc 'application_name=psql'; }
opens_no_session() {  # opens_no_session COMMAND...: the command passes, and opens no session
    local before after passed=0
    before=$(sessions)
    "$@" || passed=1
    after=$(sessions)
    echo "  sessions opened: $((after - before))"
    [[ $passed == 0 && $after == "$before" ]]
}
check "haproxy's health checks of three instances reuse their connections" opens_no_session sleep 2
# A name the database cannot hold never reaches it: a wrong login like any other, which counts
# toward the limits.
not_utf8_names() {
    local n answer
    for n in $(seq 11); do
        answer=$(curl -s --interface 192.0.2.30 -H "Authorization: Basic $(printf '\xff:x' | base64)" \
            "https://localhost:47543/nic/update?hostname=home.dyn.test")
        if ((n == 1)) && [[ $answer != badauth ]]; then
            echo "  the first: $answer"
            return 1
        fi
    done
    echo "  the 11th: $answer"
    [[ $answer == abuse ]]
}
check "a login name that is not UTF-8 is a wrong login that counts toward the limits" \
    opens_no_session not_utf8_names
# A statement the database refuses keeps its connection.
refused_logins() {
    local n
    for n in 1 2 3 4 5; do [[ $(router 3 demo demo-pass home.dyn.test) == 911 ]] || return 1; done
}
psql_ddns "REVOKE SELECT ON ddns_accounts FROM reader" >/dev/null
check "logins whose statement the database refuses are asked to try again later, on the same connection" \
    opens_no_session refused_logins
psql_ddns "GRANT SELECT ON ddns_accounts TO reader" >/dev/null

stop_postgres
check "without the database a login is asked to try again later" test \
    "$(curl -s --digest -u demo:demo-pass --data "hn=-&IP=192.0.2.2" https://localhost:47551/u/)" = \
    "ERROR: the service cannot reach its accounts database; try again later"
check "health names the database" sh -c "curl -s http://127.0.0.1:47191/health |
    grep -q \"^the PostgreSQL database 'ddns' on 127.0.0.1: the service cannot reach its accounts database: connection to server\""
kill "${pids[1]}"
wait "${pids[1]}" 2>/dev/null
start_service "$server" "$work/i1" >/dev/null
check "an instance started while the database is away serves, and says why logins wait" \
    grep -q 'cannot reach its accounts database.*; logins are asked to try again later until it answers' "$work/i1/service.log"
start_postgres "$work/postgres" 47432
check "and logins work again when it is back" wait_until 10 sh -c \
    "curl -s --digest -u demo:demo-pass --data 'hn=-&IP=192.0.2.9' https://localhost:47551/u/ | grep -qx 'OK home.dyn.test 192.0.2.9'"
database=("$postgres_pid" $(pgrep -P "$postgres_pid"))
kill -STOP "${database[@]}"
check "a paused database gets each request its answer, to try again later" paused
kill -CONT "${database[@]}"

kill "$redis_pid"
wait "$redis_pid" 2>/dev/null
check "health names a stopped Redis" test "$(health 47191)" = \
    "the shared store (Redis at 127.0.0.1:6390) does not answer"
stop_bind "$work/primary"
check "and a stopped BIND beside it" \
    sh -c "curl -s http://127.0.0.1:47191/health | grep -q '^the DNS primary 127.0.0.1 port 47053: the DNS server did not answer'"
check "with status 503" test "$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:47191/health)" = 503
if ((failed)); then tail -n 5 "$work"/i*/service.log "$work/haproxy.log"; fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
