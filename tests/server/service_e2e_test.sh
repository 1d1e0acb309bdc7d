#!/usr/bin/env bash
# The update service with real parts only: BIND 9 as primary and secondary on loopback, the
# service behind nginx, curl, the desktop client on a virtual display, and the router protocol
# driven by ddclient and inadyn. dig tells what DNS holds.
# Usage: service_e2e_test.sh SERVER CLIENT SOURCE_DIR BUILD_DIR
set -uo pipefail
server=$1 client=$2 src=$3 build=$4
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: named is started as root and drops to its own user"
    exit 77
fi
work=$(mktemp -d)
chmod 755 "$work"
cleanup_pids=()
cleanup() {
    kill "${cleanup_pids[@]}" 2>/dev/null
    pkill -9 -f "^$client\$" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/bind.sh"
source "$src/scripts/lib/service.sh"
source "$src/scripts/lib/virtual-desktop.sh"

# ghost.dyn.test is a CNAME: DNS answers NOERROR to an address for it and ignores it.
mkdir -p "$work/primary"
printf '%s\n' '$TTL 60' "@ SOA ns.dyn.test. hostmaster.dyn.test. 1 60 60 3600 60" "@ NS ns.dyn.test." \
    'ns A 127.0.0.1' 'ghost CNAME home' >"$work/primary/dyn.test.zone"
start_bind_primary "$work/primary" 47053 47054 || exit 1
start_bind_secondary "$work/secondary" 47054 47053 || exit 1
write_service_config "$work/service" 47180 47543 47053 "$work/primary/tsig.key" "login_failure_limit=5/900" \
    "zones=dyn.test:120"
add_account() { printf '%s\n' "$3" | "$server" --config "$work/service/server.conf" account set "$1" "$2" >/dev/null; }
add_account demo home.dyn.test,alt.dyn.test,ghost.dyn.test demo-pass
add_account other other.dyn.test other-pass
add_account router router.dyn.test,router2.dyn.test 'router pass'
check "the accounts file holds no password" sh -c "! grep -q -e pass '$work/service/accounts'"
refuses_stray_host() {
    ! add_account stray stray.elsewhere.test,stray.dyn.test x 2>"$work/stray" &&
        grep -q "'stray.elsewhere.test' is in none of the zones this service updates (dyn.test)" "$work/stray"
}
check "a host outside every zone is refused, by name" refuses_stray_host
start_service "$server" "$work/service" || exit 1
start_proxy "$work/service" 47080 47443 47180 47543 192.0.2.10 || exit 1
export CURL_CA_BUNDLE=$work/service/ca/ca.pem
log=$work/service/service.log
timeout 10 "$server" --config "$work/service/server.conf" >"$work/second.log" 2>&1
check "a second server cannot share the service's ports" \
    sh -c "test $? -eq 1 && grep -q 'cannot listen on 127.0.0.1 port 47180' '$work/second.log'"

url=https://localhost:47543/u/
post() { curl -s --digest -u "$1" --data "$2" "$url"; }
answers() {  # answers EXPECTED COMMAND...: the command prints exactly EXPECTED
    local got
    got=$("${@:2}")
    [[ $got == "$1" ]] || { echo "  got: $got" >&2; return 1; }
}
in_dns() {  # in_dns PORT NAME ADDRESS [TYPE]
    wait_until 10 sh -c "test \"\$(dig +short +time=1 +tries=1 -p $1 @127.0.0.1 $2 ${4:-A})\" = '$3'"
}

# The echo: exactly the caller's address; a forwarded address only from the trusted proxy.
check "the echo answers the caller's address and no line break" \
    cmp -s <(curl -s http://127.0.0.1:47180/c/) <(printf 127.0.0.1)
check "a caller that is not a trusted proxy cannot name another address" \
    answers 127.0.0.1 curl -s -H 'X-Forwarded-For: 198.51.100.1' http://127.0.0.1:47180/c/
check "behind the trusted proxy the echo answers the forwarded address" \
    answers 192.0.2.10 curl -s http://127.0.0.1:47080/c/

# Refusals, each an "ERROR:" the client shows.
check "a wrong password is refused" \
    answers "ERROR: bad login for account 'demo'" post demo:wrong "hn=-&IP=192.0.2.1"
check "an unknown host is refused" \
    answers "ERROR: 'nowhere.dyn.test' is not a host of account 'demo'" post demo:demo-pass "hn=nowhere.dyn.test&IP=192.0.2.1"
check "another account's host is refused" \
    answers "ERROR: 'other.dyn.test' is not a host of account 'demo'" post demo:demo-pass "hn=other.dyn.test&IP=192.0.2.1"
check "a malformed address is refused" \
    answers "ERROR: malformed address '192.0.2.300'" post demo:demo-pass "hn=-&IP=192.0.2.300"
check "no refusal reached DNS" test -z "$(dig_at 47053 home.dyn.test)$(dig_at 47053 other.dyn.test)"

# A login seen on the wire cannot be sent again.
curl -s -v --digest -u demo:demo-pass --data "hn=alt.dyn.test&IP=192.0.2.50" "$url" >"$work/first" 2>"$work/trace"
authorization=$(sed -n 's/^> Authorization: //p' "$work/trace" | tr -d '\r' | tail -n 1)
check "curl logs in with SHA-256, the first algorithm offered" grep -q 'algorithm=SHA-256' <<<"$authorization"
check "the first use of the login updates" grep -qx "OK alt.dyn.test 192.0.2.50" "$work/first"
check "the same login sent again is refused" \
    answers "ERROR: this login was used before" curl -s -H "Authorization: $authorization" --data "hn=alt.dyn.test&IP=192.0.2.66" "$url"
check "DNS keeps the first address" in_dns 47053 alt.dyn.test 192.0.2.50

# A second service that offers only MD5, on the same accounts and DNS.
mkdir -p "$work/md5"
cp -r "$work/service/ca" "$work/md5/"
write_service_config "$work/md5" 47181 47544 47053 "$work/primary/tsig.key" \
    "digest_algorithms=MD5" "accounts=$work/service/accounts"
start_service "$server" "$work/md5" || exit 1
check "a client that speaks MD5 digest logs in" \
    answers "OK alt.dyn.test 2001:db8::50" curl -s --digest -u demo:demo-pass --data "hn=alt.dyn.test&IP=2001:db8::50" https://localhost:47544/u/
check "an IPv6 address becomes an AAAA record" in_dns 47053 alt.dyn.test 2001:db8::50 AAAA

# Every record the service writes takes its zone's TTL, and a change DNS answered but did not
# make is no success.
check "the zone's TTL" sh -c "dig +noall +answer -p 47053 @127.0.0.1 alt.dyn.test A | awk '{print \$2}' | grep -qx 120"
check "a change DNS ignored is refused with try again later" \
    answers "ERROR: the DNS server answered the change but did not make it; try again later" \
    post demo:demo-pass "hn=ghost.dyn.test&IP=192.0.2.70"
check "and says so in the log" grep -q 'host=ghost.dyn.test address=192.0.2.70 result="failed: the DNS server answered the change but did not make it"' "$log"

# Both families: one update sets both records; one that gives a family leaves the other alone.
check "both families in one update" answers "OK alt.dyn.test 192.0.2.60 2001:db8::60" \
    post demo:demo-pass "hn=alt.dyn.test&IP=192.0.2.60&IP6=2001:db8::60"
check "the A record holds the IPv4 address" in_dns 47053 alt.dyn.test 192.0.2.60
check "the AAAA record holds the IPv6 address" in_dns 47053 alt.dyn.test 2001:db8::60 AAAA
check "an IPv4 update is answered with its address alone" answers "OK alt.dyn.test 192.0.2.61" \
    post demo:demo-pass "hn=alt.dyn.test&IP=192.0.2.61"
check "and leaves the AAAA record as it was" in_dns 47053 alt.dyn.test 2001:db8::60 AAAA
check "a router sends both families in myip" answers "good 192.0.2.62,2001:db8::62" \
    curl -s -u 'router:router pass' "https://localhost:47543/nic/update?hostname=router.dyn.test&myip=192.0.2.62,2001:db8::62"
both_router_records() { in_dns 47053 router.dyn.test 192.0.2.62 && in_dns 47053 router.dyn.test 2001:db8::62 AAAA; }
check "and both records follow" both_router_records
check "the echo answers over IPv6 with the caller's IPv6 address" answers "::1" curl -s "http://[::1]:47180/c/"

# The desktop client on a virtual display, its updates through the proxy.
client_session
machine=$build/local/machine
mkdir -p "$machine" "$build/local/autostart"
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
    '"username"="demo"' '"password"="ZGVtby1wYXNz"' >"$machine/settings.reg"
start_virtual_desktop || exit 1
tray_icon() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/{p=1;next} p && /"Varkell.NET DDNS Client"/ {print $1; exit}'; }
update_now() {  # the tray menu's "Update DNS now"
    local icon
    wait_until 10 test -n "$(tray_icon)" || return 1
    icon=$(tray_icon)
    xdotool mousemove --window "$icon" 10 10 click 3
    sleep 0.7
    xdotool key Down Down Return
}
error_box() { xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n 1; }
has_error_box() { test -n "$(error_box)"; }

"$client" &
client_pid=$!
check "the client's first cycle puts its address in DNS" in_dns 47053 home.dyn.test 192.0.2.10
check "the secondary has it by NOTIFY and zone transfer" in_dns 47054 home.dyn.test 192.0.2.10

proxy_says "$work/service" 192.0.2.11
update_now
check "after the address changes, a cycle puts the new one in DNS" in_dns 47053 home.dyn.test 192.0.2.11
check "and the secondary follows" in_dns 47054 home.dyn.test 192.0.2.11

# DNS down: the client is told "ERROR:" and sends the change again at its next cycle.
stop_bind "$work/primary"
proxy_says "$work/service" 192.0.2.12
update_now
check "with DNS down the client shows the service's error" wait_until 15 has_error_box
check "the service said why" grep -q 'host=home.dyn.test address=192.0.2.12 result="failed: the DNS server did not answer' "$log"
close_error_box() {  # OK, at the box's lower right; there is no window manager to focus it
    local box WIDTH HEIGHT
    box=$(error_box)
    [[ -n $box ]] || return 0
    eval "$(xdotool getwindowgeometry --shell "$box")"
    xdotool mousemove --window "$box" $((WIDTH - 50)) $((HEIGHT - 23)) click 1
}
close_error_box
wait_until 5 sh -c "! xdotool search --onlyvisible --name '^Error\$' >/dev/null"
start_named "$work/primary" 47053 || exit 1
check "DNS still holds the old address" in_dns 47053 home.dyn.test 192.0.2.11
update_now
check "the next cycle delivers the change" in_dns 47053 home.dyn.test 192.0.2.12
check "and the secondary follows" in_dns 47054 home.dyn.test 192.0.2.12
kill -TERM "$client_pid"
check "the client ends with the session" ended_with "$client_pid" 0

# The router protocol, driven by ddclient and inadyn.
cat >"$work/ddclient.conf" <<CONF
daemon=0
ssl=yes
ssl_ca_file=$CURL_CA_BUNDLE
use=ip, ip=198.51.100.20
protocol=dyndns2
server=127.0.0.1:47543
login=router
password='router pass'
router.dyn.test
CONF
chmod 600 "$work/ddclient.conf"
ddclient_once() { ddclient -file "$work/ddclient.conf" -cache "$work/ddclient.cache" -foreground -daemon=0 -verbose "$@" >>"$work/ddclient.log" 2>&1; }
ddclient_once
check "ddclient's update is in DNS" in_dns 47053 router.dyn.test 198.51.100.20
serial() { dig +short -p 47053 @127.0.0.1 dyn.test SOA | awk '{print $3}'; }
before=$(serial)
ddclient_once -force
check "ddclient's repeated update is answered nochg" \
    sh -c "grep 'account=router host=router.dyn.test ' '$log' | tail -n 1 | grep -q 'result=\"nochg 198.51.100.20\"'"
check "an address already in DNS changes nothing, not even the zone's serial" test "$(serial)" = "$before"

mkdir -p "$work/inadyn"
cat >"$work/inadyn.conf" <<CONF
ca-trust-file = $CURL_CA_BUNDLE
custom router {
    ssl = true
    username = router
    password = "router pass"
    ddns-server = localhost:47543
    ddns-path = "/nic/update?hostname=%h&myip=%i"
    checkip-command = "/bin/echo 198.51.100.21"
    hostname = router2.dyn.test
}
CONF
inadyn_once() { inadyn --once --foreground --no-pidfile -f "$work/inadyn.conf" --cache-dir "$work/inadyn" -l info "$@" >>"$work/inadyn.log" 2>&1; }
inadyn_once
check "inadyn's update is in DNS" in_dns 47053 router2.dyn.test 198.51.100.21
inadyn_once --force
check "inadyn's repeated update is answered nochg" \
    sh -c "grep 'account=router host=router2.dyn.test ' '$log' | tail -n 1 | grep -q 'result=\"nochg 198.51.100.21\"'"

# A host's token: a router logs in with the host name, and the token changes that host alone.
token=$("$server" --config "$work/service/server.conf" token set router router2.dyn.test 2>/dev/null)
check "token set prints a token and keeps only its verifiers" \
    sh -c "test ${#token} -eq 32 && ! grep -q -e '$token' '$work/service/accounts'"
nic() { curl -s -u "$1" "https://localhost:47543/nic/update?$2"; }
check "the token updates its host through the router protocol" \
    answers "good 198.51.100.30" nic "router2.dyn.test:$token" "hostname=router2.dyn.test&myip=198.51.100.30"
check "and through the digest login" answers "OK router2.dyn.test 198.51.100.31" \
    post "router2.dyn.test:$token" "hn=-&IP=198.51.100.31"
check "but no other host of its account" \
    answers "nohost" nic "router2.dyn.test:$token" "hostname=router.dyn.test&myip=198.51.100.30"
check "nor the account's own login" answers "badauth" nic "router:$token" "hostname=router2.dyn.test"
"$server" --config "$work/service/server.conf" token remove router router2.dyn.test >/dev/null
check "a removed token logs in no more" \
    answers "badauth" nic "router2.dyn.test:$token" "hostname=router2.dyn.test&myip=198.51.100.32"
check "DNS holds what the token sent" in_dns 47053 router2.dyn.test 198.51.100.31

# IPv6 through the router protocol: each client sends its IPv6 address as myip, which sets the
# AAAA record and leaves the A record as it was.
sed 's/^use=ip, ip=.*/use=ip, ip=2001:db8::70/' "$work/ddclient.conf" >"$work/ddclient6.conf"
chmod 600 "$work/ddclient6.conf"
ddclient -file "$work/ddclient6.conf" -cache "$work/ddclient6.cache" -foreground -daemon=0 -verbose >>"$work/ddclient.log" 2>&1
check "ddclient's IPv6 address becomes the AAAA record" in_dns 47053 router.dyn.test 2001:db8::70 AAAA
check "and the A record stays" in_dns 47053 router.dyn.test 198.51.100.20
{
    echo "allow-ipv6 = true"
    sed 's#/bin/echo 198.51.100.21#/bin/echo 2001:db8::71#' "$work/inadyn.conf"
} >"$work/inadyn6.conf"
mkdir -p "$work/inadyn6"
inadyn --once --foreground --no-pidfile -f "$work/inadyn6.conf" --cache-dir "$work/inadyn6" -l info >>"$work/inadyn.log" 2>&1
check "inadyn's IPv6 address becomes the AAAA record" in_dns 47053 router2.dyn.test 2001:db8::71 AAAA
check "and its A record stays" in_dns 47053 router2.dyn.test 198.51.100.31

# Guessing passwords is cut off, and the refusal says when to try again.
for _ in 1 2 3 4 5; do post other:guess "hn=-" >/dev/null; done
told_to_wait() {
    post other:other-pass "hn=-&IP=192.0.2.9" |
        grep -Eq "^ERROR: too many failed logins for account 'other'; try again in (8[0-9][0-9]|900) s$"
}
check "after five failed logins even the right password waits" told_to_wait

check "a log line for every request, and no password or digest in the log" \
    sh -c "test \$(grep -c ' /u/ \| /nic/update \| /c/ ' '$log') -ge 30 && ! grep -q -e pass -e response= -e 'Digest ' '$log'"

if ((failed)); then
    for f in "$log" "$work/ddclient.log" "$work/inadyn.log" "$work/primary/named.log"; do
        echo "--- $f"; tail -n 20 "$f"
    done
fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
