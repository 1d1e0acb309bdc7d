#!/usr/bin/env bash
# The update service against what costs an attacker nothing: slow, idle and oversized requests,
# many connections from one address, and forged log fields. BIND 9 on loopback takes the
# updates; the attacks come from tests/server/hostile_clients.py.
# Usage: hostile_clients_test.sh SERVER SOURCE_DIR [check|bench]
set -uo pipefail
server=$1 src=$2 mode=${3:-check}
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: named is started as root and drops to its own user"
    exit 77
fi
source "$src/scripts/lib/harness.sh"
make_work
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"

start_bind_primary "$work/primary" 47063 47064 || exit 1
write_service_config "$work/service" 47182 47545 47063 "$work/primary/tsig.key" update_limit=0/1
printf 'demo-pass\n' | "$server" --config "$work/service/server.conf" account set demo home.dyn.test >/dev/null
# Under the sanitizers freed memory waits in quarantine; the figures are about the service.
export ASAN_OPTIONS=quarantine_size_mb=0:${ASAN_OPTIONS:-}
start_service "$server" "$work/service" || exit 1
log=$work/service/service.log

python3 "$src/tests/server/hostile_clients.py" "$mode" 47182 47545 "$work/service/ca/ca.pem" \
    "$(cat "$work/service/service.pid")"
status=$?
[[ $mode == check ]] || exit $status

# The log: a name that carries fields of its own is one quoted value on one line.
curl -s -o /dev/null --cacert "$work/service/ca/ca.pem" -u $'evil result=good host=x\nforged:pw' \
    "https://localhost:47545/nic/update?hostname=home.dyn.test"
forged_in_one_value() {
    grep -q 'account="evil result=good host=x\\x0aforged" result=badauth$' "$log" &&
        ! grep -q '^forged' "$log"
}
check "fields from the request cannot pass for other fields or lines" forged_in_one_value
if ((failed)); then tail -n 20 "$log"; fi
test "$status" -eq 0 && test "$failed" -eq 0
