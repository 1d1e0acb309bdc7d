#!/usr/bin/env bash
# The tray icon on a desktop whose notification area speaks the StatusNotifierItem protocol over
# D-Bus (the Xfce panel's status tray on a session bus of its own): the icon registers and shows
# in the panel, its menu opens there and its items work. Screenshots go to the build folder.
# Usage: status_notifier_test.sh CLIENT SERVICE SOURCE_DIR BUILD_DIR
set -uo pipefail
client=$1 service=$2 src=$3 build=$4
source "$src/scripts/lib/harness.sh"
source "$src/scripts/lib/virtual-desktop.sh"
title_window="Varkel.NET DDNS Client"
shots=$build/screenshots-sni
work=$(mktemp -d)
cleanup_pids=()
cleanup() {
    for p in "${cleanup_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    pkill -9 -f "^$client\$" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$shots" "$build/local"
mkdir -p "$shots" "$build/local/autostart"

client_session
unset DBUS_SESSION_BUS_ADDRESS

# One panel with the status tray and nothing else.
panel_config=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$panel_config"
cat >"$panel_config/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="length" type="uint" value="10"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML

start_display || exit 1
dbus-daemon --session --fork --nopidfile --print-address=3 --address="unix:path=$work/bus" 3>"$work/bus-address" 2>/dev/null
wait_until 10 test -s "$work/bus-address" || { echo "no session bus"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
cleanup_pids+=($(pgrep -f "dbus-daemon --session.*$work/bus"))
xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
cleanup_pids+=($!)

bus_names() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListNames 2>/dev/null
}
registered_items() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -c StatusNotifierItem
}
check "the panel's status tray watches for items" wait_until 20 sh -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -q org.kde.StatusNotifierWatcher"
sleep 1

"$src/tools/make-test-ca.sh" "$work/ca" >/dev/null
export CURL_CA_BUNDLE=$work/ca/ca.pem
: >"$work/updates"
printf "203.0.113.77" >"$work/echo"
"$service" --http_port=47080 --https_port=47443 --cert="$work/ca/server.pem" --key="$work/ca/server.key" \
    --record="$work/updates" --ready="$work/ready" --echo="$work/echo" \
    --account=demo:demo-pass --host=demo:home.example >/dev/null &
cleanup_pids+=($!)
wait_until 10 test -s "$work/ready" || { echo "the local service did not start"; exit 1; }
mkdir -p "$build/local/machine"
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
    '"username"="demo"' '"password"="ZGVtby1wYXNz"' >"$build/local/machine/settings.reg"

visible_window() { xdotool search --onlyvisible --name "^$title_window\$" 2>/dev/null | head -n 1; }
has_window() { test -n "$(visible_window)"; }
no_window() { test -z "$(visible_window)"; }
panel() { xdotool search --onlyvisible --class xfce4-panel 2>/dev/null | head -n 1; }
# A right click on the panel's first icon, then keys in the menu it opens.
menu_pick() {  # menu_pick SCREENSHOT KEY...
    local shot=$1
    shift
    xdotool mousemove --window "$(panel)" 15 15 click 3
    sleep 1
    import -window root "$shot"
    xdotool key "$@"
}

"$client" & pid=$!
check "the program registers its icon with the watcher" wait_until 20 sh -c "test \$(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems | grep -c StatusNotifierItem) -ge 1"
check "a notification area is there, so no window at start-up" no_window
check "the first cycle reaches the service" wait_until 20 grep -q "demo	home.example" "$work/updates"
# The item's tip, as the panel reads it: "bus name/path" from the watcher, then its ToolTip.
tip() {
    local item
    item=$(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems | grep -o '"[^"]*StatusNotifierItem"' | head -n 1 | tr -d '"')
    dbus-send --session --print-reply --dest="${item%%/*}" "/${item#*/}" \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:ToolTip
}
tip_tells_of_the_update() { tip | grep -q "[0-9] — updated [0-9][0-9]:[0-9][0-9]"; }
check "the icon's tip tells of the update" wait_until 10 tip_tells_of_the_update
sleep 1
import -window root -crop 200x40+0+728 "$shots/panel.png"
menu_pick "$shots/menu.png" Down Return
check "Settings in the panel's menu opens the window" wait_until 10 has_window
xdotool mousemove --window "$(visible_window)" 253 321 click 1  # Cancel
check "Cancel hides it" wait_until 10 no_window
check "the icon is back in the panel" wait_until 10 sh -c "test \$(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems | grep -c StatusNotifierItem) -ge 1"
sleep 1
# The panel tells the program of single clicks only: one does nothing, two make a double-click.
xdotool mousemove --window "$(panel)" 15 15 click 1
sleep 1
check "a single click on the panel's icon opens nothing" no_window
xdotool mousemove --window "$(panel)" 15 15 click --repeat 2 --delay 80 1
check "a double-click on the panel's icon opens the settings" wait_until 10 has_window
xdotool mousemove --window "$(visible_window)" 253 321 click 1  # Cancel
wait_until 10 no_window
sleep 1
menu_pick "$shots/menu-exit.png" Down Down Down Down Return  # past History…
check "Exit in the panel's menu ends the program with status 0" ended_with "$pid" 0

echo "$passed passed, $failed failed"
test "$failed" -eq 0
