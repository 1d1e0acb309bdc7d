#!/usr/bin/env bash
# Builds the optimised tree and prints the benchmarks' figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target runner_bench hive_bench soak_bench
echo "== fresh memory for every run (the kernel hands out new pages)"
build/bench/tests/runner_bench
echo "== memory kept by the allocator between runs (the collection's own cost)"
build/bench/tests/runner_bench --keep-memory
echo "== a settings file of 20,000 values"
build/bench/tests/hive_bench
echo "== soak: ${SOAK_CYCLES:-3000} cycles of the real client against the local service"
build/bench/tests/soak_bench "${SOAK_CYCLES:-3000}"

echo "== start to the first accepted update, beside bare curl sending the same two requests"
cmake --build --preset bench --target varkel-ddns-client-local ddns-service >/dev/null
build=$PWD/build/bench
cleanup_pids=()
trap 'kill "${cleanup_pids[@]}" 2>/dev/null || true' EXIT
source scripts/lib/local-service.sh
source scripts/lib/virtual-desktop.sh
start_virtual_desktop
service=$build/local/service
start_local_service "$build" "$service" >/dev/null
export XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_CONFIG_HOME=$XDG_RUNTIME_DIR/config XDG_STATE_HOME=$XDG_RUNTIME_DIR/state
now_us() { echo $(($(date +%s%N) / 1000)); }
count_updates() {  # lines in the service's record, into `recorded`, without starting a process
    local line
    recorded=0
    [[ -f $service/updates.log ]] || return 0
    while IFS= read -r line; do recorded=$((recorded + 1)); done <"$service/updates.log"
}
# Microseconds from `start` until the service records one more update. The wait between looks
# is a read that times out, so that looking starts no process to compete with the one measured.
exec {never}<> <(:)
until_recorded() {
    local before=$1 start=$2
    count_updates
    until ((recorded > before)); do
        read -r -t 0.001 -u "$never" || true
        count_updates
    done
    echo $(($(now_us) - start))
}
program_run() {  # a later start (the store is there) that finds a new address
    rm -rf "$build/local/machine"
    seed_demo_account "$build/local/machine"
    printf '%s\n' '"interval"=dword:00000001' '"lastIP"="192.0.2.1"' >>"$build/local/machine/settings.reg"
    local before start pid
    count_updates
    before=$recorded
    start=$(now_us)
    "$build/src/varkel-ddns-client-local" & pid=$!
    until_recorded "$before" "$start"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
}
curl_run() {  # the echo's GET, then the digest POST the program sends
    local before start
    count_updates
    before=$recorded
    start=$(now_us)
    curl -s -o /dev/null http://127.0.0.1:47080/c/
    curl -s -o /dev/null --digest -u demo:demo-pass --data hn=- https://127.0.0.1:47443/u/
    until_recorded "$before" "$start"
}
printf '203.0.113.9' >"$service/echo"
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
runs=${FIRST_UPDATE_RUNS:-15}
program_times=() curl_times=()
for _ in $(seq "$runs"); do  # side by side, so that both meet the same machine
    program_times+=("$(program_run)")
    curl_times+=("$(curl_run)")
done
program=$(printf '%s\n' "${program_times[@]}" | median)
bare=$(printf '%s\n' "${curl_times[@]}" | median)
awk -v p="$program" -v c="$bare" -v n="$runs" 'BEGIN {
    printf "program %.1f ms, bare curl %.1f ms (medians of %d): %.2f (target: at most 1.20)\n",
        p / 1000, c / 1000, n, p / c }'
