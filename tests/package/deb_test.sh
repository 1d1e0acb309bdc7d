#!/usr/bin/env bash
# The Debian package as a user meets it: built with the local service's addresses, checked by
# lintian, installed with apt-get, the installed program started by a user outside the settings
# group on a virtual display with a tray host, the first update seen at the service, then the
# package purged and nothing of it left but the group, which the purge keeps.
# Usage: tests/package/deb_test.sh (as root, which installing needs; it says so and skips else)
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
cd "$src"
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing a package needs root"
    exit 0
fi
source "$src/tests/desktop/harness.sh"
source "$src/scripts/virtual-desktop.sh"
source "$src/scripts/local-service.sh"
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

"$src/scripts/package-deb.sh" "$build" -DDDNS_ADDRESS_ECHO_URL=http://127.0.0.1:47080/c/ \
    -DDDNS_UPDATE_URL=https://127.0.0.1:47443/u/ >/dev/null || { echo "the package did not build"; exit 1; }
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

files=$(dpkg -L "$pkg" | while read -r f; do [[ -f $f || -L $f ]] && echo "$f"; done)
apt-get purge -y -qq "$pkg" >/dev/null 2>&1
check "purge removes the package" sh -c "! dpkg -s $pkg >/dev/null 2>&1"
left=$(for f in $files /var/lib/varkel-ddns /etc/xdg/autostart/zorvoClient.desktop; do [[ -e $f ]] && echo "$f"; done)
check "nothing of it is left${left:+: $left}" test -z "$left"
check "the group stays, as the purge rules keep it" sh -c "getent group ddns-client >/dev/null"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
