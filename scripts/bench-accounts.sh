#!/usr/bin/env bash
# The accounts at scale on both stores, the file and PostgreSQL: with each of SIZES accounts
# (default "10000 100000"), the database's import, how long the service takes to start, how
# long one "account set" takes, the slowest of the requests answered meanwhile, and the
# service's resident memory. Needs root: PostgreSQL runs as its own user.
# Usage: bench-accounts.sh SERVER (bench-service.sh runs it with the release build)
set -euo pipefail
server=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
source "$src/scripts/lib/harness.sh"
make_work
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"
source "$src/scripts/lib/postgres.sh"

start_bind_primary "$work/primary" 47083 47084 >/dev/null
start_postgres "$work/postgres" 47433
write_service_config "$work/file" 47196 47566 47083 "$work/primary/tsig.key" update_limit=0/1 \
    login_failure_limit=0/1
mkdir -p "$work/db"
cp -r "$work/file/ca" "$work/db/"
sed "s#^accounts=.*#accounts=$postgres_url#" "$work/file/server.conf" >"$work/db/server.conf"
export CURL_CA_BUNDLE=$work/file/ca/ca.pem

# One real account lends its verifiers to every made-up one: each logs in with "pass".
printf 'pass\n' | "$server" --config "$work/file/server.conf" account set seed seed.dyn.test >/dev/null
seed=$(grep '^seed:' "$work/file/accounts")
made_up() {
    awk -v n="$1" -v seed="$seed" 'BEGIN { split(seed, f, ":")
        for (i = 0; i < n; i++) printf "u%d:%s:%s:%s:%s:u%d.dyn.test\n", i, f[2], f[3], f[4], f[5], i }'
}
seconds_since() { echo "$(date +%s.%N) - $1" | bc -l; }

# measure FOLDER COUNT: one row of figures for the store FOLDER's configuration names.
measure() {
    local folder=$1 count=$2 start started set_took pid slowest answered
    start=$(date +%s.%N)
    start_service "$server" "$folder" || return 1
    started=$(seconds_since "$start")
    pid=$(cat "$folder/service.pid")
    router() { curl -s -o /dev/null -w '%{time_total}\n' -u u1:pass \
        "https://localhost:47566/nic/update?hostname=u1.dyn.test&myip=192.0.2.1"; }
    router >/dev/null  # its slow first login, before the figures
    touch "$work/busy"
    (while [[ -e $work/busy ]]; do router; sleep 0.02; done) >"$work/during" &
    local requests=$!
    start=$(date +%s.%N)
    printf 'pass\n' | "$server" --config "$folder/server.conf" account set "new$count" \
        "new$count.dyn.test" >/dev/null
    set_took=$(seconds_since "$start")
    sleep 2  # the file is read again meanwhile
    rm "$work/busy"
    wait "$requests"
    slowest=$(sort -n "$work/during" | tail -n 1) answered=$(wc -l <"$work/during")
    printf '%8.2f s  %10.2f s  %8.3f s (of %4d)  %6d MB\n' "$started" "$set_took" "$slowest" \
        "$answered" $(($(ps -o rss= -p "$pid") / 1024))
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

printf '%-11s %8s %9s %10s %13s %24s %9s\n' store accounts import start-up "account set" \
    "slowest request meanwhile" memory
for count in ${SIZES:-10000 100000}; do
    { echo "$seed"; made_up "$count"; } >"$work/file/accounts"
    printf '%-11s %8d %9s ' file "$count" -
    measure "$work/file" "$count"
    psql_ddns "DROP TABLE IF EXISTS ddns_tokens, ddns_hosts, ddns_accounts"
    start=$(date +%s.%N)
    "$server" --config "$work/db/server.conf" account import "$work/file/accounts" >/dev/null
    printf '%-11s %8d %7.2f s ' postgresql "$count" "$(seconds_since "$start")"
    measure "$work/db" "$count"
done
