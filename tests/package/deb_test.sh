#!/usr/bin/env bash
# The Debian packages as a user meets them: built with the local service's addresses, checked by
# lintian, installed with apt-get, the installed program started by a user outside the settings
# group on a virtual display with a tray host, the first update seen at the service, then the
# package purged and nothing of it left but the group, which the purge keeps. The service's
# package: its user and folder, run as that user with an administrator's configuration, purged.
# Usage: tests/package/deb_test.sh (as root, which installing needs; it says so and skips else)
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
cd "$src"
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing a package needs root"
    exit 0
fi
source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/virtual-desktop.sh"
source "$src/scripts/lib/local-service.sh"
pkg=varkel-ddns-client
user=ddns-test-other
build=$src/build/package
work=$(mktemp -d)
chmod 755 "$work"
cleanup_pids=()
cleanup() {
    kill "${cleanup_pids[@]}" 2>/dev/null
    pkill -9 -u "$user" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Without the tests: the package needs none of them, and building them takes the longest.
"$src/scripts/package-deb.sh" "$build" -DDDNS_ADDRESS_ECHO_URL=http://127.0.0.1:47080/c/ \
    -DDDNS_UPDATE_URL=https://127.0.0.1:47443/u/ -DDDNS_BUILD_TESTS=OFF >/dev/null || { echo "the package did not build"; exit 1; }
deb=$(ls "$build"/${pkg}_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
check "lintian finds no error and no warning" lintian --fail-on error,warning "$deb"

dpkg -s "$pkg" >/dev/null 2>&1 && apt-get purge -y -qq "$pkg" >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null 2>&1
check "apt-get installs it" dpkg -s "$pkg"
echo "installed size: $(dpkg-query -W -f='${Installed-Size}' "$pkg") KiB"
check "the settings folder belongs to the group, writable by it" \
    test "$(stat -c '%a %U %G' /var/lib/varkel-ddns)" = "2775 root ddns-client"
check "the machine key is there, readable by all" test "$(stat -c %a /var/lib/varkel-ddns/machine.key)" = 644
check "the launcher names its category" grep -q '^Categories=Network;' /usr/share/applications/$pkg.desktop
check "the manual page is there" sh -c "zcat /usr/share/man/man1/$pkg.1.gz | grep -q '^.SH DESCRIPTION'"

# The administrator's settings, then a user outside the group starts the installed program.
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
    '"username"="demo"' '"password"="ZGVtby1wYXNz"' >/var/lib/varkel-ddns/settings.reg
id "$user" >/dev/null 2>&1 || useradd --no-create-home "$user"
home=$work/home
install -d -m 700 -o "$user" "$home"
start_local_service "$src/build/debug" "$work/service" >/dev/null || exit 1
chmod -R a+rX "$work/service/ca"
printf '203.0.113.%d' $((RANDOM % 200 + 1)) >"$work/service/echo"
start_virtual_desktop
as "$user" "$home" /usr/bin/$pkg &
client=$!
check "the installed program's first update reaches the service" \
    wait_until 20 grep -qs "demo	home.example" "$work/service/updates.log"
kill -TERM "$client"
check "it ends with the session" ended_with "$client" 0

# The engine's unit, its user and its run as the unit says (systemd is not this machine's init,
# so the test starts it the way the unit would).
unit=/usr/lib/systemd/system/$pkg-engine.service
check "the package brings the engine's unit" test -f "$unit"
check "systemd finds no fault in it" systemd-analyze verify "$unit"
check "it is enabled for boot" test -L "/etc/systemd/system/multi-user.target.wants/$pkg-engine.service"
engine_user=$(sed -n 's/^User=//p' "$unit")
check "its user is a system user in the settings group who cannot log in" \
    sh -c "id -gn $engine_user | grep -qx ddns-client && getent passwd $engine_user | grep -q ':/usr/sbin/nologin\$'"
install -d -m 755 -o "$engine_user" /run/varkel-ddns-client
printf '203.0.113.%d' $((RANDOM % 200 + 1)) >"$work/service/echo"
before=$(grep -c . "$work/service/updates.log")
setpriv --reuid="$engine_user" --regid=ddns-client --init-groups env -i PATH=/usr/bin:/bin \
    CURL_CA_BUNDLE="$CURL_CA_BUNDLE" $(sed -n 's/^ExecStart=//p' "$unit") 2>"$work/engine.log" &
engine=$!
check "the installed engine, run as its unit says, sends the update" \
    wait_until 20 sh -c "test \$(grep -c . '$work/service/updates.log') -gt $before"
check "... and listens for its faces" test -S /run/varkel-ddns-client/engine.sock
kill -TERM "$engine"
check "it ends on SIGTERM with status 0" ended_with "$engine" 0
rm -rf /run/varkel-ddns-client

files=$(dpkg -L "$pkg" | while read -r f; do [[ -f $f || -L $f ]] && echo "$f"; done)
apt-get purge -y -qq "$pkg" >/dev/null 2>&1
check "purge removes the package" sh -c "! dpkg -s $pkg >/dev/null 2>&1"
left=$(for f in $files /var/lib/varkel-ddns /etc/xdg/autostart/zorvoClient.desktop \
    "/etc/systemd/system/multi-user.target.wants/$pkg-engine.service"; do [[ -e $f || -L $f ]] && echo "$f"; done)
check "nothing of it is left${left:+: $left}" test -z "$left"
check "nor the engine's user" sh -c "! getent passwd $engine_user >/dev/null"
check "the group stays, as the purge rules keep it" sh -c "getent group ddns-client >/dev/null"

# The service's package: installed, configured as an administrator would, run as its own user
# the way its unit runs it, then purged.
spkg=varkel-ddns-server
etc=/etc/$spkg
dpkg -s "$spkg" >/dev/null 2>&1 && apt-get purge -y -qq "$spkg" >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(ls "$build"/${spkg}_*.deb)" >/dev/null 2>&1
check "apt-get installs the service" sh -c "dpkg -s $spkg >/dev/null"
check "the service has a user of its own that cannot log in" \
    test "$(getent passwd $spkg | cut -d: -f7)" = /usr/sbin/nologin
check "its folder and accounts are for its group only" \
    test "$(stat -c '%a %U %G' $etc $etc/accounts | paste -sd' ')" = "750 root $spkg 640 root $spkg"
check "its unit runs it as that user" grep -qx "User=$spkg" /usr/lib/systemd/system/$spkg.service
if command -v systemd-analyze >/dev/null; then
    check "systemd finds no fault in the unit" systemd-analyze verify /usr/lib/systemd/system/$spkg.service
fi
install -m 640 -g "$spkg" "$work/service/ca/server.pem" "$work/service/ca/server.key" "$etc/"
tsig-keygen ddns-key >"$etc/tsig.key"
chgrp "$spkg" "$etc/tsig.key"
chmod 640 "$etc/tsig.key"
sed -i 's/^listen=.*/listen=127.0.0.1/; s/^http_port=.*/http_port=47280/; s/^https_port=.*/https_port=47643/;
        s/^dns_port=.*/dns_port=47099/; s/^zones=.*/zones=dyn.test/' "$etc/server.conf"
printf 'demo-pass\n' | /usr/sbin/$spkg account set demo home.dyn.test >/dev/null
check "an account is added with the package's configuration" grep -q '^demo:ddns:' "$etc/accounts"
setpriv --reuid=$spkg --regid=$spkg --init-groups --inh-caps=-all /usr/sbin/$spkg >"$work/server.log" 2>&1 &
server=$!
wait_until 10 curl -sf -o /dev/null http://127.0.0.1:47280/c/ || sed 's/^/# service: /' "$work/server.log"
check "as its own user it reads its configuration and answers the echo" \
    test "$(curl -s http://127.0.0.1:47280/c/)" = 127.0.0.1
check "and takes a digest login; with no DNS server it asks to try again later" \
    sh -c "curl -s --digest -u demo:demo-pass --data 'hn=-&IP=192.0.2.1' https://localhost:47643/u/ |
           grep -q '^ERROR: the DNS server did not answer.*; try again later\$'"
check "it runs as that user" test "$(ps -o user= -p $server)" = "$spkg"
kill -TERM "$server"
check "it ends on SIGTERM with status 0" ended_with "$server" 0
rm -f "$etc/server.pem" "$etc/server.key" "$etc/tsig.key"  # the administrator's own files
sfiles=$(dpkg -L "$spkg" | while read -r f; do [[ -f $f ]] && echo "$f"; done)
apt-get purge -y -qq "$spkg" >/dev/null 2>&1
left=$(for f in $sfiles $etc; do [[ -e $f ]] && echo "$f"; done)
check "purge leaves nothing of the service${left:+: $left}" test -z "$left"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
