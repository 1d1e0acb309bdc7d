#!/usr/bin/env bash
# The engine as a Windows service under Wine's Service Control Manager: registered by the
# program's --install-service as the installer runs it (automatic start, the local service
# account, its description), started by the manager, and sending the update through the real
# curl.exe with no tray program running; stopped by `net stop` within 2 s and started again by
# `net start`; hostile clients of its pipe are refused and let go; a tray program started
# meanwhile follows it: it sends nothing itself (its curl.exe is the stand-in, which would note
# it), its "Update DNS now" reaches the engine and its status line shows the engine's outcome;
# a Save with an administrator's approval (the program started again with runas) is stored by
# the engine, which sends it; a face ignores an ordinary program that took the pipe's name, and
# follows the engine once told that its service started; --uninstall-service stops and removes
# it.
# Usage: engine_service_test.sh SOURCE_DIR BUILD_DIR SERVICE
set -uo pipefail
src=$1 build=$2 service=$3
source "$src/scripts/lib/harness.sh"
"$src/scripts/build-windows-curl.sh" "$build" >/dev/null || { echo "curl.exe did not build"; exit 1; }
source "$src/tests/windows/wine_harness.sh"
work=$(mktemp -d)
trap 'cleanup; rm -rf "$work" "$engine_dir"' EXIT
name=VarkelDDNSEngine

# The engine's folder, as the installer makes it: the program and the real curl.exe, told to
# trust the test's certificate authority by the _curlrc beside it (a service has no test
# environment, and this curl.exe looks for no CA bundle of its own).
engine_dir=$WINEPREFIX/drive_c/engine
rm -rf "$engine_dir"
mkdir -p "$engine_dir" "$work/face"
"$src/tools/make-test-ca.sh" "$work/ca" >/dev/null
cp "$build/src/varkel-ddns-client-local.exe" "$build/curl/curl.exe" "$engine_dir/"
cp "$work/ca/ca.pem" "$engine_dir/test-ca.pem"
printf 'cacert = "C:/engine/test-ca.pem"\n' >"$engine_dir/_curlrc"
# The face runs from a folder of its own, with the stand-in curl.exe, which notes any run.
cp "$build/src/varkel-ddns-client-local.exe" "$build/tests/windows/curl.exe" "$work/face/"

"$service" --http_port=47080 --https_port=47443 --cert="$work/ca/server.pem" \
    --key="$work/ca/server.key" --record="$work/updates" --ready="$work/ready" \
    --echo="$work/echo" --account=demo:demo-pass --host=demo:home.example \
    --host=demo:other.example --account=approved:approved-pass --host=approved:approved.example >/dev/null &
cleanup_pids+=($!)
wait_until 10 test -s "$work/ready" || { echo "the local service did not start"; exit 1; }
updates() { cat "$work/updates" 2>/dev/null | wc -l; }
more_updates_than() { test "$(updates)" -gt "$1"; }

key='HKLM\Software\VarkelNET\DynDNSClient'
reg delete 'HKLM\Software\VarkelNET' /f
for value in 'username REG_SZ demo' 'password REG_SZ ZGVtby1wYXNz' 'lastIP REG_SZ 203.0.113.1'; do
    read -r value_name type data <<<"$value"
    reg add "$key" /v "$value_name" /t "$type" /d "$data" /f
done
printf 203.0.113.40 >"$work/echo"
# Nobody logged in: no program of the user's runs but the harness's stand-in for the session.
/usr/lib/wine/wineserver -p

state() { "$wine" sc query "$name" 2>/dev/null | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
state_is() { test "$(state)" = "$1"; }
config() { "$wine" reg query "HKLM\\System\\CurrentControlSet\\Services\\$name" /v "$1" 2>/dev/null; }
engine_runs() { pgrep -f 'varkel-ddns-client-local\.exe --service' >/dev/null; }

"$wine" 'C:\engine\varkel-ddns-client-local.exe' --install-service
check "--install-service ends with status 0" test $? -eq 0
check "the service starts automatically" sh -c "$(declare -f config); wine=$wine name=$name; config Start | grep -q 0x2"
check "... as the local service account" sh -c "$(declare -f config); wine=$wine name=$name; config ObjectName | grep -q 'NT AUTHORITY.LocalService'"
check "... with its name and description" sh -c "$(declare -f config); wine=$wine name=$name; config Description | grep -q 'whether or not anybody is logged in'"
check "the manager runs it" wait_until 20 state_is RUNNING
check "with nobody logged in, it sends the changed address through curl.exe" \
    wait_until 30 more_updates_than 0
check "... and stores it once delivered" \
    wait_until 10 sh -c "'$wine' reg query '$key' /v lastIP /reg:32 | grep -q 203.0.113.40"
check "no tray program ran" test -z "$(pgrep -f 'varkel-ddns-client-local\.exe$')"

start=$(date +%s%N)
"$wine" net stop "$name" >/dev/null 2>&1
stopped=$((($(date +%s%N) - start) / 1000000))
echo "# net stop took $stopped ms"
check "net stop ends it within 2 s" test "$stopped" -lt 2000
check "... and its process is gone" wait_until 5 sh -c "! pgrep -f 'varkel-ddns-client-local\.exe --service' >/dev/null"
printf 203.0.113.41 >"$work/echo"
before=$(updates)
"$wine" net start "$name" >/dev/null 2>&1
check "net start runs it again, and it sends what changed meanwhile" \
    wait_until 30 more_updates_than "$before"

# The pipe's hostile clients, as a table.
"$wine" "$build/tests/windows/pipe_hostile_clients.exe" | tr -d '\r' >"$work/hostile.out"
hostile=${PIPESTATUS[0]}
cat "$work/hostile.out"
check "every hostile client of the pipe is refused and let go" test "$hostile" -eq 0
check "... and the engine still runs" state_is RUNNING

# A face's unsaved edits count for the engine's cycles until that face goes.
"$wine" "$build/tests/windows/pipe_face_probe.exe" \
    'edits\nrbDefault=0\nrbDefaultHostname=1\nedtHostname=other.example\n\nupdate\n' \
    "Z:${work//\//\\}\\edits-go" &
edits_probe=$!
check "an edit handed over unsaved is sent at the cycle it asks for" \
    wait_until 30 sh -c "tail -n1 '$work/updates' | grep -q other.example"
touch "$work/edits-go"
wait "$edits_probe"
before=$(updates)
"$wine" "$build/tests/windows/pipe_face_probe.exe" 'update\n' 'C:\windows'
check "... and once its face has gone, the stored settings are sent again" \
    wait_until 30 sh -c "test \$(wc -l <'$work/updates') -gt $before && tail -n1 '$work/updates' | grep -q home.example"

# The tray program as the engine's face.
"$wine" "$work/face/varkel-ddns-client-local.exe" &
check "the face shows its icon" wait_until 30 has_tray_icon
sleep 3
printf 203.0.113.42 >"$work/echo"
before=$(updates)
open_tray_menu && "$wine" "$build/tests/windows/window_probe.exe" keys down down return >/dev/null
check "its \"Update DNS now\" reaches the engine, which sends" wait_until 30 more_updates_than "$before"
check "the face itself sent nothing" test ! -e "$work/face/curl-args.txt"
face_status() { "$wine" "$build/tests/windows/window_probe.exe" status | tr -d '\r'; }
check "its status line shows the engine's outcome" \
    wait_until 10 sh -c "$(declare -f face_status); wine=$wine build=$build; face_status | grep -q '203.0.113.42 — updated'"

# A Save with an administrator's approval, as a face whose engine asks for one makes it (Wine
# starts the approved program without a prompt): the engine stores it and sends at once.
"$wine" "$build/tests/windows/approved_save_probe.exe" 'C:\engine\varkel-ddns-client-local.exe' \
    approved approved-pass | tr -d '\r' >"$work/approved.out"
sed 's/^/# approved Save: /' "$work/approved.out"
check "an approved Save is stored by the engine" grep -qx saved "$work/approved.out"
check "... in the machine's settings" \
    sh -c "'$wine' reg query '$key' /v username /reg:32 | grep -q approved"
check "... and the engine sends the new account's update" \
    wait_until 30 grep -q "approved.example" "$work/updates"
"$wine" "$build/tests/windows/approved_save_probe.exe" 'C:\engine\no-such-program.exe' \
    approved approved-pass | tr -d '\r' >"$work/unstarted.out"
check "a program that cannot start saves nothing, and says so" \
    grep -q "could not be started.*nothing was saved" "$work/unstarted.out"

# With the engine stopped, an ordinary program takes the pipe's name and greets every client as
# the engine would: the face does not follow it, and sends its own update.
pkill -f 'face/varkel-ddns-client-local\.exe'
"$wine" net stop "$name" >/dev/null 2>&1
check "stopped for the impostor" wait_until 10 state_is STOPPED
"$wine" "$build/tests/windows/pipe_impostor.exe" &
impostor=$!
sleep 2
printf 203.0.113.43 >"$work/echo"
rm -f "$work/face/curl-args.txt"
"$wine" "$work/face/varkel-ddns-client-local.exe" &
check "a face ignores a pipe the engine's service does not serve and sends itself" \
    wait_until 30 test -e "$work/face/curl-args.txt"
kill "$impostor" 2>/dev/null
pkill -f 'pipe_impostor\.exe'

# That face, alone, is told when the engine's service starts, and follows it.
"$wine" net start "$name" >/dev/null 2>&1
check "started again" wait_until 10 state_is RUNNING
sleep 2
printf 203.0.113.44 >"$work/echo"
rm -f "$work/face/curl-args.txt"
before=$(updates)
open_tray_menu && "$wine" "$build/tests/windows/window_probe.exe" keys down down return >/dev/null
check "a face alone follows the engine once its service starts: its \"Update DNS now\" reaches it" \
    wait_until 30 more_updates_than "$before"
check "... and the face itself sent nothing" test ! -e "$work/face/curl-args.txt"
pkill -f 'face/varkel-ddns-client-local\.exe'

"$wine" 'C:\engine\varkel-ddns-client-local.exe' --uninstall-service
check "--uninstall-service ends with status 0" test $? -eq 0
check "... having stopped the engine" wait_until 10 sh -c "! pgrep -f 'varkel-ddns-client-local\.exe --service' >/dev/null"
check "... and removed it" sh -c "! '$wine' sc query $name >/dev/null 2>&1 || ! '$wine' sc query $name | grep -q STATE"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
