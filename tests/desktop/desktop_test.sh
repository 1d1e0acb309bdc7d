#!/usr/bin/env bash
# The whole program on a virtual display with a tray host: first run, a later start that runs one
# cycle against the local service, a refused second copy, Exit from the tray menu, twenty copies
# at once, a killed copy, a copy installed in another folder, with and without its window's module;
# a double-click on the icon, Enter and Esc in the window.
# Screenshots go to the build folder.
# Usage: desktop_test.sh CLIENT SERVICE SOURCE_DIR BUILD_DIR
set -uo pipefail
client=$1 service=$2 src=$3 build=$4
shots=$build/screenshots
title_window="Varkel.NET DDNS Client"
title_app="Varkell.NET DDNS Client"

work=$(mktemp -d)
cleanup_pids=()
cleanup() {
    for p in "${cleanup_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    pkill -9 -f "^$work/" 2>/dev/null
    pkill -9 -f "^$client\$" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/virtual-desktop.sh"

client_session
local_dir=$build/local
rm -rf "$local_dir" "$shots"
mkdir -p "$local_dir/autostart" "$shots"

# A display of our own and a notification area on it.
start_virtual_desktop || exit 1

# The local service on the ports the local build posts to.
"$src/tools/make-test-ca.sh" "$work/ca"
export CURL_CA_BUNDLE=$work/ca/ca.pem
"$service" --http_port=47080 --https_port=47443 --cert="$work/ca/server.pem" --key="$work/ca/server.key" \
    --record="$work/updates" --ready="$work/ready" --echo="$work/echo" \
    --account=demo:demo-pass --host=demo:home.example >/dev/null &
cleanup_pids+=($!)
wait_until 10 test -s "$work/ready" || { echo "the local service did not start"; exit 1; }

visible_window() { xdotool search --onlyvisible --name "^$title_window\$" 2>/dev/null | head -n 1; }
has_window() { test -n "$(visible_window)"; }
no_window() { test -z "$(visible_window)"; }
tray_icon() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/{p=1;next} p && /"'"$title_app"'"/ {print $1; exit}'; }
has_tray_icon() { test -n "$(tray_icon)"; }
running_copies() { pgrep -f "^$1\$" | wc -l; }
more_updates_than() { test "$(cat "$work/updates" 2>/dev/null | wc -l)" -gt "$1"; }

# First run: the window shows, on the "General" tab, and the store gets its four defaults.
"$client" & first=$!
check "first run shows the window" wait_until 15 sh -c "xdotool search --onlyvisible --name '^$title_window\$' >/dev/null"
window=$(visible_window)
sleep 1
import -window "$window" "$shots/window-general.png"
xdotool mousemove --window "$window" 95 12 click 1
sleep 0.5
import -window "$window" "$shots/window-advanced.png"
check "first run writes the four defaults" grep -q '"lastIP"="127.0.0.1"' "$local_dir/machine/settings.reg"
check "no tray icon while the window is open" test -z "$(tray_icon)"
# The account typed in and saved: the first update goes out at once, not at the first tick.
xdotool mousemove --window "$window" 30 12 click 1  # back to "General"
xdotool mousemove --window "$window" 68 58 click 1 type demo
xdotool mousemove --window "$window" 68 106 click 1 type demo-pass
xdotool mousemove --window "$window" 341 321 click 1
check "the first Save sends the first update within seconds" wait_until 10 more_updates_than 0
kill -TERM "$first"
check "the end of the session ends it with status 0" ended_with "$first" 0

# A later start, with an account stored as older versions stored it and a new address.
sed -i 's/^"username"=.*/"username"="demo"/; s/^"password"=.*/"password"="ZGVtby1wYXNz"/' \
    "$local_dir/machine/settings.reg"
printf '203.0.113.10' >"$work/echo"
updates=$(wc -l <"$work/updates")
"$client" & later=$!
check "a later start runs one cycle against the service" wait_until 20 more_updates_than "$updates"
check "a later start shows no window" test -z "$(visible_window)"
check "a later start shows the tray icon" wait_until 10 has_tray_icon
import -window root -crop 140x40+884+728 "$shots/tray.png"
icon=$(tray_icon)
xdotool mousemove --window "$icon" 10 10 click 3
sleep 0.7
import -window root -crop 300x120+724+648 "$shots/tray-menu.png"
xdotool key Escape

# A double-click on the icon opens the settings; in the window Esc cancels and Enter saves, each
# hiding it again.
press_in_window() { xdotool windowfocus --sync "$(visible_window)" key "$1"; }
store_file() { stat -c %i "$local_dir/machine/settings.reg"; }  # a Save replaces the file
for key in Escape Return; do
    xdotool mousemove --window "$(tray_icon)" 10 10 click --repeat 2 --delay 80 1
    check "a double-click on the icon opens the settings" wait_until 10 has_window
    before=$(store_file)
    press_in_window "$key"
    check "$key in the window hides it" wait_until 10 no_window
    if [[ $key == Return ]]; then
        check "... having saved" test "$(store_file)" != "$before"
    else
        check "... having saved nothing" test "$(store_file)" = "$before"
    fi
done
check "the icon is back" wait_until 10 has_tray_icon
stored=$(sha256sum "$local_dir/machine/settings.reg")

# A second copy of the same file ends at once, with status 0, showing nothing.
start=$(date +%s)
"$client"
check "a second copy exits with status 0" test $? -eq 0
check "a second copy ends at once" test $(($(date +%s) - start)) -lt 5
check "a second copy shows nothing" test -z "$(visible_window)"
check "exactly one copy runs" test "$(running_copies "$client")" -eq 1

# Exit from the tray menu: the process ends with status 0 and nothing is written.
icon=$(tray_icon)
xdotool mousemove --window "$icon" 10 10 click 3
sleep 0.7
xdotool key Up Return
check "Exit ends the program with status 0" ended_with "$later" 0
check "Exit writes nothing" test "$(sha256sum "$local_dir/machine/settings.reg")" = "$stored"

# Twenty copies started at once leave exactly one.
for i in $(seq 20); do "$client" & done
sleep 6
check "twenty copies at once leave one" test "$(running_copies "$client")" -eq 1

# A killed copy does not block the next start.
pkill -9 -f "^$client\$"
sleep 0.5
"$client" & again=$!
sleep 3
check "after a killed copy the next start runs" kill -0 "$again"
kill -TERM "$again"
wait "$again" 2>/dev/null

# Installed in another folder (its core library and window module in lib/varkel-ddns-client
# beside bin/, as an install puts them), it finds them there and shows its tray icon.
tree="$work/other folder"
mkdir -p "$tree/bin" "$tree/lib"
cp "$client" "$tree/bin/"
cp -r "$build/lib/varkel-ddns-client" "$tree/lib/"
installed="$tree/bin/$(basename "$client")"
"$installed" 2>"$work/installed.err" & other=$!
check "an install in another folder shows its tray icon" wait_until 10 has_tray_icon
kill -TERM "$other"
check "... and ends with status 0" ended_with "$other" 0

# Without its window's module (missing, or not the module), it says so on standard error and
# keeps the address up to date without a window.
for broken in missing damaged; do
    rm -f "$tree/lib/varkel-ddns-client/varkel-ddns-client-desktop.so"
    [[ $broken == damaged ]] && echo "not a module" >"$tree/lib/varkel-ddns-client/varkel-ddns-client-desktop.so"
    updates=$(wc -l <"$work/updates")
    printf '203.0.113.%s' "$((RANDOM % 200 + 20))" >"$work/echo"
    "$installed" 2>"$work/windowless.err" & windowless=$!
    check "$broken module: the update is sent all the same" \
        wait_until 20 more_updates_than "$updates"
    # Told as it finds the module broken, which may come after its early update has arrived.
    check "$broken module: it says why it has no window" wait_until 10 \
        grep -q "cannot show its window (.*varkel-ddns-client-desktop.so.*); it keeps the address up to date without it" "$work/windowless.err"
    check "$broken module: no window, no tray icon" test -z "$(visible_window)$(tray_icon)"
    check "$broken module: it goes on" kill -0 "$windowless"
    kill -TERM "$windowless"
    check "$broken module: the end of the session ends it with status 0" ended_with "$windowless" 0
done

echo "$passed passed, $failed failed"
test "$failed" -eq 0
