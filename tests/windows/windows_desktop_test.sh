#!/usr/bin/env bash
# The Windows program under Wine on a virtual display with a tray host: the window tests driven
# by messages, the first run's window on both tabs, the tray icon of a later start, and two
# copies started at once. Screenshots go to BUILD_DIR/screenshots.
# Usage: windows_desktop_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
exe=$build/src/varkel-ddns-client.exe
shots=$build/screenshots
mkdir -p "$shots"
source "$src/scripts/lib/harness.sh"
source "$src/tests/windows/wine_harness.sh"
window_shown() { xdotool search --onlyvisible --name '^Varkel.NET DDNS Client$' >/dev/null 2>&1; }

check "the window, driven by messages" "$wine" "$build/tests/windows/ddns_win32_window_tests.exe" --gtest_brief=1

# A machine as Windows has it: the Run key exists, the settings key does not.
reg delete 'HKLM\Software\VarkelNET' /f
reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /f

"$wine" "$exe" &
check "first run shows the window" wait_until 30 window_shown
window=$(xdotool search --onlyvisible --name '^Varkel.NET DDNS Client$' | head -n 1)
# What a taskbar lists: the application window, titled with the application title; the settings
# window is owned by it (transient), so it has no button of its own.
application=$(xdotool search --name '^Varkell.NET DDNS Client$' 2>/dev/null | head -n 1)
check "the taskbar button shows the application title" \
    sh -c "xwininfo -id '${application:-0x0}' | grep -q 'Map State: IsViewable' && ! xprop -id '${application:-0x0}' _NET_WM_STATE | grep -q SKIP_TASKBAR"
check "the settings window has no taskbar button of its own" \
    sh -c "xprop -id '$window' WM_TRANSIENT_FOR | grep -qi '$(printf 0x%x "${application:-0}")'"
if [[ -n $window ]]; then
    sleep 1
    timeout 20 import -window "$window" "$shots/windows-window-general.png"
    xdotool mousemove --window "$window" 70 12 click 1
    sleep 0.5
    timeout 20 import -window "$window" "$shots/windows-window-advanced.png"
    xdotool mousemove --window "$window" 17 173 click 1  # the script box: its field and folder button
    sleep 0.5
    timeout 20 import -window "$window" "$shots/windows-window-script.png"
    xdotool mousemove --window "$window" 341 321 click 1  # Save with no account: the error box
    check "Save without an account shows the error box" wait_until 10 sh -c "xdotool search --onlyvisible --name '^Error\$' >/dev/null"
    timeout 20 import -window root "$shots/windows-message-box.png"
    xdotool key Return
fi
check "first run writes the defaults" wait_until 10 reg query 'HKLM\Software\VarkelNET\DynDNSClient' /v lastIP
check "the autostart entry holds the quoted path" sh -c "'$wine' reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v zorvoClient /reg:32 | grep -q '\"'"
/usr/lib/wine/wineserver -k
sleep 1

# A later start: only the tray icon.
reg add 'HKLM\Software\VarkelNET\DynDNSClient' /v username /t REG_SZ /d demo /f
reg add 'HKLM\Software\VarkelNET\DynDNSClient' /v password /t REG_SZ /d ZGVtby1wYXNz /f
"$wine" "$exe" &
check "a later start shows the tray icon" wait_until 30 has_tray_icon
check "a later start shows no window" sh -c '! xdotool search --onlyvisible --name "^Varkel.NET DDNS Client$" >/dev/null 2>&1'
timeout 20 import -window root -crop 140x40+884+728 "$shots/windows-tray.png"
check "a right click on the icon opens the menu" open_tray_menu
timeout 20 import -window root -crop 300x140+724+628 "$shots/windows-tray-menu.png"
xdotool key Escape
# The tray host restarts (the shell did): the icon comes back.
kill "${cleanup_pids[-1]}"
sleep 1
start_tray_host
check "the icon comes back when the tray host restarts" wait_until 20 has_tray_icon
/usr/lib/wine/wineserver -k
sleep 1

# Two copies started at once leave one.
"$wine" "$exe" &
"$wine" "$exe" &
sleep 8
check "two copies at once leave one" test "$(copies)" -eq 1

echo "$passed passed, $failed failed"
test "$failed" -eq 0
