#!/usr/bin/env bash
# The engine as the system runs it: the local build started exactly as the engine's unit says
# (its ExecStart arguments, User and Group), with no display, no session bus and no home, against
# the local HTTPS service and the real curl; the unit checked by systemd-analyze; one engine per
# store; the channel's hostile clients as another user. Then the tray program on a virtual display
# as the engine's face: it sends nothing itself, its icon follows the engine's failure and
# healing, "Update DNS now" reaches the engine, Exit ends the face only; a face whose own update
# is on its way when the engine starts hands over without a doubled update, and takes the cycles
# back when the engine stops.
# With WAKEUP_SECONDS set, it also prints how often the engine and its face wake at rest over
# that many seconds (scripts/bench-wakeups.sh), as figures, not checks.
# Usage: engine_test.sh CLIENT SERVICE SOURCE_DIR BUILD_DIR (as root; exits 77 otherwise)
set -uo pipefail
client=$1 service=$2 src=$3 build=$4
[[ $(id -u) -eq 0 ]] || { echo "running as the engine's user needs root"; exit 77; }
source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/virtual-desktop.sh"

unit=$src/packaging/linux/varkel-ddns-client-engine.service
engine_user=$(sed -n 's/^User=//p' "$unit")
group=$(sed -n 's/^Group=//p' "$unit")
engine_args=$(sed -n 's/^ExecStart=[^ ]*//p' "$unit")
other=ddns-test-other
member=ddns-test-member
owner=ddns-test-owner  # the machine's administrator: in sudo, not in the settings group
title_app="Varkell.NET DDNS Client"
local_dir=$build/local
machine=$local_dir/machine
socket_dir=$local_dir/run

make_work
client_session
made_user=
made_groups=()
cleanup() {
    kill "${cleanup_pids[@]}" 2>/dev/null
    pkill -9 -u "$engine_user" 2>/dev/null
    pkill -9 -f "^$client\$" 2>/dev/null
    wait 2>/dev/null
    [[ -n $made_user ]] && userdel "$engine_user" 2>/dev/null
    for g in "${made_groups[@]}"; do userdel "ddns-test-$g" 2>/dev/null; groupdel "$g" 2>/dev/null; done
    gpasswd -d "$other" "$group" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# The unit, as systemd reads it, with the program where this build has it.
sed "s|^ExecStart=[^ ]*|ExecStart=$client|" "$unit" >"$work/$(basename "$unit")"
check "systemd finds no fault in the unit" systemd-analyze verify --man=no "$work/$(basename "$unit")"
rating=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level.*: //p')
echo "# systemd-analyze security: $rating"
check "its sandbox rates OK or better" sh -c "echo '$rating' | grep -Eq ' (OK|SAFE) '"

# The machine as the package leaves it: the group, the engine's user in it, the settings folder,
# and the runtime folder systemd makes for the unit.
getent group "$group" >/dev/null || groupadd --system "$group"
if ! id "$engine_user" >/dev/null 2>&1; then
    useradd --system --gid "$group" --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$engine_user" && made_user=1
fi
id "$other" >/dev/null 2>&1 || useradd --no-create-home "$other"
id "$member" >/dev/null 2>&1 || useradd --no-create-home --groups "$group" "$member"
getent group sudo >/dev/null || groupadd --system sudo
id "$owner" >/dev/null 2>&1 || useradd --no-create-home --groups sudo "$owner"
gpasswd -d "$other" "$group" >/dev/null 2>&1
rm -rf "$local_dir"
"$src/scripts/setup-machine.sh" "$machine" "$group" "$local_dir/autostart" >/dev/null
install -d -m 755 -o "$engine_user" -g "$group" "$socket_dir"
store() {  # store ADDRESS: the administrator's settings, the last address delivered ADDRESS
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
        '"username"="demo"' '"password"="ZGVtby1wYXNz"' '"interval"=dword:00000000' \
        "\"lastIP\"=\"$1\"" >"$machine/settings.reg"
    chown root:"$group" "$machine/settings.reg"
    chmod 664 "$machine/settings.reg"
}
store 203.0.113.1

"$src/tools/make-test-ca.sh" "$work/ca" >/dev/null
chmod -R a+rX "$work/ca"
export CURL_CA_BUNDLE=$work/ca/ca.pem
start_service() {
    rm -f "$work/ready"
    "$service" --http_port=47080 --https_port=47443 --cert="$work/ca/server.pem" \
        --key="$work/ca/server.key" --record="$work/updates" --ready="$work/ready" \
        --echo="$work/echo" --account=demo:demo-pass --host=demo:home.example --host=demo:other.example >/dev/null &
    service_pid=$!
    cleanup_pids+=($service_pid)
    wait_until 10 test -s "$work/ready"
}
start_service || { echo "the local service did not start"; exit 1; }
updates() { cat "$work/updates" 2>/dev/null | wc -l; }
more_updates_than() { test "$(updates)" -gt "$1"; }
engine_lines() { grep -c "$1" "$work/engine.log" 2>/dev/null; }
logged() { test "$(engine_lines "$1")" -ge "${2:-1}"; }

# start_engine [PATH]: as the unit starts it, with nothing of a session.
start_engine() {
    setpriv --reuid="$engine_user" --regid="$group" --init-groups \
        env -i PATH="${1:-/usr/bin:/bin}" CURL_CA_BUNDLE="$CURL_CA_BUNDLE" \
        LSAN_OPTIONS="suppressions=$src/tests/desktop/lsan.supp:print_suppressions=0" \
        "$client" $engine_args 2>>"$work/engine.log" &
    engine=$!
    cleanup_pids+=($engine)
}

printf 203.0.113.20 >"$work/echo"
start_engine
check "at start the engine sends the changed address, with nobody logged in" \
    wait_until 20 more_updates_than 0
check "... and stores it once delivered" wait_until 5 grep -q '"lastIP"="203.0.113.20"' "$machine/settings.reg"
check "it runs as the unit's user" test "$(ps -o user= -p "$engine")" = "$engine_user"
check "its faces' socket is open to every local user" \
    test "$(stat -c %a "$socket_dir/engine.sock")" = 666

"$client" $engine_args 2>"$work/second.log"
check "a second engine for the same store ends with status 1" test $? -eq 1
check "... saying why" grep -q "another engine already keeps the settings in $machine" "$work/second.log"

# wake_ups WHAT PID...: the times each process went to sleep and woke in WAKEUP_SECONDS, all
# at once.
wake_ups() {
    [[ -n ${WAKEUP_SECONDS:-} ]] || return 0
    echo "# at rest: $1"
    shift
    local pid before=() i=0
    switches() { awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }' /proc/"$1"/task/*/status; }
    for pid in "$@"; do before+=("$(switches "$pid")"); done
    sleep "$WAKEUP_SECONDS"
    for pid in "$@"; do
        echo "# wake-ups of $(tr '\0' ' ' </proc/"$pid"/cmdline | cut -c1-60)(pid $pid) in ${WAKEUP_SECONDS} s: $(($(switches "$pid") - before[i]))"
        i=$((i + 1))
    done
}

ask() {  # ask AS REQUEST: one request line on the engine's socket, as that user
    setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups /usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(5); s.connect(sys.argv[1])
s.recv(4096); s.sendall(sys.argv[2].encode() + b"\n")
print(s.recv(4096).decode(errors="replace"))' "$socket_dir/engine.sock" "$2"
}
# Asked again and again for nothing new, it tells its log nothing new.
for _ in 1 2 3; do ask "$other" update >/dev/null; sleep 1.2; done
check "an unchanged outcome is logged once, not at every cycle" test "$(engine_lines unchanged)" -eq 1

echo "# the channel's hostile clients, as $other"
setpriv --reuid="$other" --regid="$(id -g "$other")" --init-groups \
    /usr/bin/python3 "$src/tests/engine/hostile_clients.py" "$socket_dir/engine.sock" >"$work/hostile.out"
hostile=$?
cat "$work/hostile.out"
check "every hostile client is refused and let go" test "$hostile" -eq 0
check "after them the engine still runs" kill -0 "$engine"
welcome() {  # welcome AS: what the engine greets that user with
    setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups /usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(5); s.connect(sys.argv[1])
print(s.recv(4096).decode(errors="replace"))' "$socket_dir/engine.sock"
}
check "... and greets $other as one who may not announce a Save" \
    sh -c "$(declare -f welcome); socket_dir=$socket_dir; welcome $other | grep -qx may-save=0"
check "... and a member of $group as one who may" \
    sh -c "$(declare -f welcome); socket_dir=$socket_dir; welcome $member | grep -qx may-save=1"
before=$(updates)
ask "$member" "saved force" >/dev/null
check "a member's forced Save makes the engine send at once" wait_until 10 more_updates_than "$before"

# A Save handed over by a face, as that user: the engine stores it for whoever may change the
# machine's settings, asking the account database at the Save, and tells everyone else the way.
hand() {  # hand AS PASSWORD [GO_FILE]: prints the engine's answers; with GO_FILE, once more after it appears
    setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups /usr/bin/python3 -c '
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX); s.settimeout(10); s.connect(sys.argv[1])
got = b""
def answer():
    global got
    while True:
        blocks = got.split(b"\n\n")
        for i, block in enumerate(blocks[:-1]):
            if block.startswith(b"saved"):
                got = b"\n\n".join(blocks[i + 1:])
                return block.decode(errors="replace")
        got += s.recv(4096)
def save():
    s.sendall(b"settings force\nusername=demo\npassword=" + sys.argv[2].encode() + b"\ninterval=0\n\n")
    print(answer().replace("\n", " "), flush=True)
save()
if len(sys.argv) > 3:
    while not os.path.exists(sys.argv[3]):
        time.sleep(0.1)
    save()' "$socket_dir/engine.sock" "$2" ${3:+"$3"}
}
# The settings a Save writes: not what the engine's cycles keep beside them as they end.
saved_settings() {
    sed -e ':joined' -e '/\\$/{N;s/\\\n *//;b joined}' "$machine/settings.reg" |
        grep -v -e '^"lastIP' -e '^"lastTarget"' -e '^"history"'
}
stored_before=$(saved_settings)
hand "$other" wrong-pass >"$work/other.out"
check "a Save of a user in neither group is refused" grep -q "this user may not change them" "$work/other.out"
check "... naming the command that gives the right" \
    grep -q "sudo adduser $other $group" "$work/other.out"
check "... and the store is unchanged" test "$(saved_settings)" = "$stored_before"
before=$(updates)
hand "$owner" demo-pass >"$work/owner.out"
check "the machine's administrator (in sudo) may save through the engine" \
    grep -qx "saved" "$work/owner.out"
check "... which stores it and sends the update" wait_until 10 more_updates_than "$before"
hand "$other" demo-pass "$work/go" >"$work/other.out" &
hand_pid=$!
wait_until 10 grep -q "may not" "$work/other.out"
usermod -aG "$group" "$other"
touch "$work/go"
wait "$hand_pid"
check "a user added to $group while connected may save at once, with no new login" \
    sh -c "tail -n1 '$work/other.out' | grep -qx saved"
gpasswd -d "$other" "$group" >/dev/null
# The administrators' groups of the other families (sudo is the owner's above): each may save.
for g in wheel admin; do
    if ! getent group "$g" >/dev/null; then
        groupadd --system "$g" && made_groups+=("$g")
    fi
    id "ddns-test-$g" >/dev/null 2>&1 || useradd --no-create-home --groups "$g" "ddns-test-$g"
    hand "ddns-test-$g" demo-pass >"$work/$g.out"
    check "a member of $g, and of no other group, may save through the engine" \
        grep -qx saved "$work/$g.out"
done

# A face's unsaved edits count for the engine's cycles until that face goes, as they would for
# the program's own cycles until it ended.
setpriv --reuid="$owner" --regid="$(id -g "$owner")" --init-groups /usr/bin/python3 -c '
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX); s.settimeout(10); s.connect(sys.argv[1])
s.sendall(b"edits\nrbDefault=0\nrbDefaultHostname=1\nedtHostname=other.example\n\nupdate\n")
while not os.path.exists(sys.argv[2]):
    time.sleep(0.1)' "$socket_dir/engine.sock" "$work/edits-go" &
edits_pid=$!
check "an edit handed over unsaved is sent at the cycle it asks for" \
    wait_until 10 sh -c "tail -n1 '$work/updates' | grep -q other.example"
before=$(updates)
touch "$work/edits-go"
wait "$edits_pid"
ask "$owner" update >/dev/null
check "... and once its face has gone, the stored settings are sent again" \
    wait_until 10 sh -c "test \$(wc -l <'$work/updates') -gt $before && tail -n1 '$work/updates' | grep -q home.example"

# Stopped while its update is on its way, the engine finishes it or sends it at its next start.
mkdir "$work/slow"
cat >"$work/slow/curl" <<EOF2
#!/bin/sh
touch "$work/slow/began"
sleep 5
exec $(command -v curl) "\$@"
EOF2
chmod 755 "$work/slow/curl"
chmod 1777 "$work/slow"  # the engine's user notes there that curl began
kill -TERM "$engine"
ended_with "$engine" 0
printf 203.0.113.25 >"$work/echo"
before=$(updates)
start_engine "$work/slow:/usr/bin:/bin"
check "an engine with an update on its way" wait_until 15 test -e "$work/slow/began"
kill -TERM "$engine"
check "... stopped then, ends with status 0" ended_with "$engine" 0
start_engine
check "... and the update is there after its next start" \
    wait_until 20 sh -c "$(declare -f updates); work=$work; test \$(updates) -gt $before"
check "... stored as delivered" wait_until 5 grep -q '"lastIP"="203.0.113.25"' "$machine/settings.reg"

# The face. Its own curl would note each run, so it is seen to send nothing while it follows.
mkdir "$work/bin"
cat >"$work/bin/curl" <<EOF2
#!/bin/sh
echo run >>"$work/face-curl"
[ -e "$work/slow-curl" ] && sleep 3
exec $(command -v curl) "\$@"
EOF2
chmod +x "$work/bin/curl"
start_virtual_desktop || exit 1
tray_icon() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/{p=1;next} p && /"'"$title_app"'"/ {print $1; exit}'; }
has_tray_icon() { test -n "$(tray_icon)"; }
icon_picture() { import -window "$(tray_icon)" "$work/icon.png" 2>/dev/null && md5sum <"$work/icon.png"; }
picture_is() { test "$(icon_picture)" = "$1"; }
picture_is_not() { test "$(icon_picture)" != "$1"; }
tray_menu() {  # tray_menu UPS: the item that many places above the last
    xdotool mousemove --window "$(tray_icon)" 10 10 click 3
    sleep 0.7
    xdotool key --repeat "$1" Up key Return
}
start_face() {
    PATH="$work/bin:$PATH" "$client" 2>>"$work/face.log" &
    face=$!
    cleanup_pids+=($face)
}

start_face
check "the face shows its icon" wait_until 15 has_tray_icon
sleep 2
check "the face sends nothing itself" test ! -e "$work/face-curl"
working=$(icon_picture)
kill "$service_pid"
wait "$service_pid" 2>/dev/null
failures=$(engine_lines "not reached\|failed\|could not")
tray_menu 3  # Update DNS now (above History… and Exit)
check "\"Update DNS now\" reaches the engine, which finds the service gone" \
    wait_until 15 logged "not reached\|failed\|could not" $((failures + 1))
check "the face's icon shows the engine's failure" wait_until 3 picture_is_not "$working"
start_service || { echo "the local service did not start again"; exit 1; }
tray_menu 3
check "healed, the face's icon is the working one again" wait_until 15 picture_is "$working"
check "all along the face sent nothing" test ! -e "$work/face-curl"
tray_menu 1  # Exit
check "Exit ends the face with status 0" ended_with "$face" 0
check "... and not the engine" kill -0 "$engine"

# The engine stops: its faces take the cycles back at once.
kill -TERM "$engine"
check "the engine ends on SIGTERM with status 0" ended_with "$engine" 0
printf 203.0.113.30 >"$work/echo"
touch "$work/slow-curl"
before=$(updates)
start_face
check "with no engine the program sends itself" wait_until 15 test -e "$work/face-curl"
# Its update on its way, the engine starts: it waits for that update and finds it delivered.
start_engine
check "the face's update arrives" wait_until 15 more_updates_than "$before"
sleep 3
check "... once: the engine that started meanwhile does not send it again" \
    test "$(updates)" -eq $((before + 1))
rm -f "$work/slow-curl" "$work/face-curl"
printf 203.0.113.31 >"$work/echo"
sleep 3  # the face finds the engine
before=$(updates)
tray_menu 3
check "the face now follows the engine: Update DNS now is sent by the engine" \
    wait_until 15 more_updates_than "$before"
check "... and not by the face" test ! -e "$work/face-curl"
wake_ups "the face following the engine, and the engine" "$face" "$engine"
printf 203.0.113.32 >"$work/echo"
before=$(updates)
kill -TERM "$engine"
check "when the engine stops, the face sends what changed within seconds" \
    wait_until 10 more_updates_than "$before"
check "... itself" test -e "$work/face-curl"
wake_ups "the program alone" "$face"
kill -TERM "$face"
check "the face ends with status 0" ended_with "$face" 0

# A fresh install: the engine starts with no account and waits quietly. The machine's owner (in
# sudo, not in the settings group) starts the program: the settings window comes up, the
# account typed and saved goes to the engine, and its update follows, shown in the tip.
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
    '"username"=""' '"password"=""' '"interval"=dword:00000001' '"lastIP"="127.0.0.1"' \
    >"$machine/settings.reg"
printf 203.0.113.40 >"$work/echo"
: >"$work/engine.log"
start_engine
sleep 2
check "with no account the engine logs one line and waits" test "$(wc -l <"$work/engine.log")" -le 2
owner_home=$work/home-$owner
install -d -m 700 -o "$owner" "$owner_home"
before=$(updates)
visible_window() { xdotool search --onlyvisible --name "^Varkel.NET DDNS Client\$" 2>/dev/null | head -n 1; }
(as "$owner" "$owner_home" XDG_RUNTIME_DIR="$owner_home" "$client" 2>>"$work/face.log") &
face=$!
cleanup_pids+=($face)
check "the owner's first start shows the settings window" wait_until 15 sh -c "$(declare -f visible_window); test -n \"\$(visible_window)\""
window=$(visible_window)
sleep 1
xdotool mousemove --window "$window" 68 58 click 1 type demo
xdotool mousemove --window "$window" 68 106 click 1 type demo-pass
xdotool mousemove --window "$window" 341 321 click 1
check "... Save hands the account to the engine, which stores it" \
    wait_until 10 grep -q '"username"="demo"' "$machine/settings.reg"
check "... and sends the update within seconds" wait_until 15 more_updates_than "$before"
check "... which the owner's window closed for" wait_until 5 sh -c "$(declare -f visible_window); test -z \"\$(visible_window)\""
check "... and its icon comes back to the tray" wait_until 10 has_tray_icon
kill -TERM "$face"
check "the owner's program ends with status 0" ended_with "$face" 0
kill -TERM "$engine"
ended_with "$engine" 0

if [[ $failed -gt 0 ]]; then
    echo "# the engine's log:"; sed 's/^/#   /' "$work/engine.log"
    echo "# the face's log:"; sed 's/^/#   /' "$work/face.log"
    echo "# the updates:"; sed 's/^/#   /' "$work/updates"
fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
