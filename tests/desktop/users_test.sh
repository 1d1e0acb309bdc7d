#!/usr/bin/env bash
# Every user of the machine, as real OS users on a virtual display with no notification area:
# a member of the settings group and a user outside it, with the machine folders made by root as
# the install steps leave them. For each: the first cycle reaches the local service, the window
# comes up (there is no tray), Save works, "Start with Windows" makes and removes the user's
# entry, nothing raises. Then the local attacks: a foreign folder for the single-instance lock
# with a planted link, and a lock held on the settings while the session ends.
# Usage: users_test.sh CLIENT SERVICE SOURCE_DIR BUILD_DIR (as root; exits 77 otherwise)
set -uo pipefail
client=$1 service=$2 src=$3 build=$4
[[ $(id -u) -eq 0 ]] || { echo "creating users and switching to them needs root"; exit 77; }
source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/virtual-desktop.sh"

group=ddns-client
member=ddns-test-member
other=ddns-test-other
title_window="Varkel.NET DDNS Client"
title_app="Varkell.NET DDNS Client"
shots=$build/screenshots-users
local_dir=$build/local
machine=$local_dir/machine
autostart=$local_dir/autostart
homes=/tmp/ddns-test-homes

work=$(mktemp -d)
chmod 755 "$work"
cleanup_pids=()
cleanup() {
    for p in "${cleanup_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    pkill -9 -u "$member" 2>/dev/null
    pkill -9 -u "$other" 2>/dev/null
    rm -rf "$work" "$homes" "/tmp/varkel-ddns-$(id -u "$member" 2>/dev/null)"
}
trap cleanup EXIT

# The users and the machine as an administrator leaves it.
getent group "$group" >/dev/null || groupadd --system "$group"
id "$member" >/dev/null 2>&1 || useradd --no-create-home --groups "$group" "$member"
id "$other" >/dev/null 2>&1 || useradd --no-create-home "$other"
rm -rf "$homes" "$local_dir" "$shots"
mkdir -p "$shots"
for u in "$member" "$other"; do
    install -d -m 700 -o "$u" -g "$(id -gn "$u")" "$homes/$u"
done
chmod 755 "$homes"
"$src/scripts/setup-machine.sh" "$machine" "$group" "$autostart" >/dev/null

start_display || exit 1

"$src/tools/make-test-ca.sh" "$work/ca" >/dev/null
chmod -R a+rX "$work/ca"
export CURL_CA_BUNDLE=$work/ca/ca.pem
: >"$work/updates"
"$service" --http_port=47080 --https_port=47443 --cert="$work/ca/server.pem" --key="$work/ca/server.key" \
    --record="$work/updates" --ready="$work/ready" --echo="$work/echo" \
    --account=demo:demo-pass --host=demo:home.example >/dev/null &
cleanup_pids+=($!)
wait_until 10 test -s "$work/ready" || { echo "the local service did not start"; exit 1; }

# The administrator's settings: the demo account, as older versions stored the password.
seed_machine_store() {
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
        '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"interval"=dword:00000001' \
        '"lastIP"="127.0.0.1"' >"$machine/settings.reg"
    chown root:"$group" "$machine/settings.reg"
    chmod 664 "$machine/settings.reg"
}

visible_window() { xdotool search --onlyvisible --name "^$title_window\$" 2>/dev/null | head -n 1; }
has_window() { test -n "$(visible_window)"; }
no_window() { test -z "$(visible_window)"; }
error_boxes() { xdotool search --onlyvisible --name "^($title_app|Error)\$" 2>/dev/null | wc -l; }
updates() { wc -l <"$work/updates" 2>/dev/null || echo 0; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Places in the window: the Save button, and the "Start with Windows" box on the General tab.
save_x=341 save_y=321 startwin_x=14 startwin_y=184

user_run() {  # user_run USER STORE: the whole round for one user
    local u=$1 store=$2
    local entry=$homes/$u/.config/autostart/zorvoClient.desktop
    seed_machine_store
    local machine_before
    machine_before=$(sha256sum <"$machine/settings.reg")
    printf '198.51.100.%d' $((RANDOM % 200 + 1)) >"$work/echo"
    local before
    before=$(updates)
    as "$u" "$homes/$u" XDG_RUNTIME_DIR="$homes/$u" "$client" 2>"$work/$u.err" &
    local pid=$!
    check "$u: the first cycle reaches the service" wait_until 20 sh -c "test \$(wc -l <'$work/updates') -gt $before"
    check "$u: with no notification area the window comes up at start-up" wait_until 10 has_window
    check "$u: start-up raises nothing" test "$(error_boxes)" -eq 0
    check "$u: start-up makes the user's own autostart entry" grep -qs '^Exec=' "$entry"
    check "$u: the machine's autostart folder stays untouched" test -z "$(ls -A "$autostart")"
    local window
    window=$(visible_window)
    import -window "$window" "$shots/$u-window.png" 2>/dev/null
    click "$window" "$save_x" "$save_y"
    check "$u: Save hides the window" wait_until 10 no_window
    check "$u: Save raises nothing" test "$(error_boxes)" -eq 0
    check "$u: Save lands in $store" grep -qs '"startWin"=dword:00000001' "$store/settings.reg"
    if [[ $store != "$machine" ]]; then
        check "$u: the machine's settings stay the administrator's" \
            test "$(sha256sum <"$machine/settings.reg")" = "$machine_before"
        check "$u: the user's store is the user's alone" test "$(stat -c %U "$store/settings.reg")" = "$u"
    fi

    # A second start brings the window up; untick "Start with Windows" and save.
    (as "$u" "$homes/$u" XDG_RUNTIME_DIR="$homes/$u" "$client")
    check "$u: a second start exits with status 0" test $? -eq 0
    check "$u: a second start brings the window up" wait_until 10 has_window
    window=$(visible_window)
    click "$window" "$startwin_x" "$startwin_y"
    sleep 0.3
    click "$window" "$save_x" "$save_y"
    check "$u: unticked and saved, the user's entry is gone" wait_until 10 test ! -e "$entry"
    check "$u: the setting is stored" grep -qs '"startWin"=dword:00000000' "$store/settings.reg"
    check "$u: still nothing raised" test "$(error_boxes)" -eq 0
    kill -TERM "$pid"
    check "$u: the end of the session ends it with status 0" ended_with "$pid" 0
}

user_run "$member" "$machine"
user_run "$other" "$homes/$other/.local/state/varkel-ddns-client-local"

# Attack: another user made the member's fallback folder for the single-instance lock, open to
# all, with a link where the lock would go. The member's copy still runs, says why its check
# for a second copy is off, and creates nothing through the link.
uid=$(id -u "$member")
lock_name=$(basename "$(ls "$homes/$member"/*.lock 2>/dev/null | head -n 1)")
(as "$other" "$homes/$other" sh -c "mkdir -m 777 /tmp/varkel-ddns-$uid && ln -s $homes/$other/victim /tmp/varkel-ddns-$uid/${lock_name:-x.lock}")
seed_machine_store
printf '198.51.100.%d' $((RANDOM % 200 + 1)) >"$work/echo"
before=$(updates)
as "$member" "$homes/$member" "$client" 2>"$work/planted.err" &
pid=$!
check "a foreign lock folder: the program still runs its first cycle" \
    wait_until 20 sh -c "test \$(wc -l <'$work/updates') -gt $before"
check "a foreign lock folder: the program says why the check is off" \
    grep -qs "running without the check for a second copy" "$work/planted.err"
check "a foreign lock folder: nothing is made through the planted link" test ! -e "$homes/$other/victim"
kill -TERM "$pid"
check "a foreign lock folder: the program ends normally" ended_with "$pid" 0

# Attack: the settings lock is held while the program must write (its defaults at start-up).
# The write gives up after its bound, and the end of the session still ends the program.
seed_machine_store
sed -i '/"interval"/d' "$machine/settings.reg"
flock "$machine/settings.reg.lock" sleep 60 &
holder=$!
cleanup_pids+=($holder)
sleep 0.5
as "$member" "$homes/$member" XDG_RUNTIME_DIR="$homes/$member" "$client" 2>/dev/null &
pid=$!
sleep 1
kill -TERM "$pid"
check "a held settings lock: the session's end still ends the program" ended_with "$pid" 0
kill "$holder" 2>/dev/null

echo "$passed passed, $failed failed"
test "$failed" -eq 0
