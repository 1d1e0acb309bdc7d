#!/usr/bin/env bash
# Prints what verifying the record at the zone's own servers adds to each cycle: the time, and
# the DNS questions and packets, counted in the servers' own query logs, against the two-server
# zone of the engine's DNS test in a network namespace of its own. Needs root and the debug build.
# Usage: scripts/bench-dns-verify.sh [COUNT]   (default 200 verifications)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
count=${1:-200}
if [[ -z ${DDNS_IN_NAMESPACE:-} ]]; then
    exec unshare --net --mount env DDNS_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up
source scripts/lib/harness.sh
source scripts/lib/bind.sh
source scripts/lib/verify-zone.sh
make_work
start_verify_zone
questions() { cat "$work"/primary/named.log "$work"/secondary/named.log | grep -c 'query:'; }
before=$(questions)
build/debug/tests/dns_verify_bench home.dyn.test "$count"
sleep 1  # the last lines of the query logs
asked=$(($(questions) - before))
echo "DNS questions per cycle: $(echo "scale=2; $asked / $count" | bc)" \
    "(packets, with their answers: $(echo "scale=2; 2 * $asked / $count" | bc))"
