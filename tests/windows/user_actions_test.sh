#!/usr/bin/env bash
# The real Windows program under Wine, driven as a user and the system drive it: the tray menu
# with the mouse and keys, close requests sent to each of its top-level windows, Tab through both
# pages, a click on the folder button, minimising and a second copy meanwhile, clicks on the
# icon, Enter and Esc in the window, waking from sleep, the balloons of a failing and a
# healed update, the status line, and Exit while the address echo is silent.
# tests/windows/window_probe.cpp is the test's hands and eyes inside Wine.
# Usage: user_actions_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
source "$src/scripts/lib/harness.sh"
source "$src/tests/windows/wine_harness.sh"
# Wine writes its console lines with CR LF.
probe() { "$wine" "$build/tests/windows/window_probe.exe" "$@" | tr -d "\r"; }

# The program with the stand-in curl.exe beside it, as the installer puts the real one.
work=$(mktemp -d)
cleanup_work() { cleanup; rm -rf "$work"; }
trap cleanup_work EXIT
cp "$build/src/varkel-ddns-client.exe" "$build/src/varkel-ddns-client-local.exe" \
    "$build/tests/windows/curl.exe" "$work/"
exe=$work/varkel-ddns-client.exe

# An account, the specific host name and an address script that notes every check it serves.
key='HKLM\Software\VarkelNET\DynDNSClient'
reg delete 'HKLM\Software\VarkelNET' /f
checks=$work/checks.txt
for value in 'username REG_SZ demo' 'password REG_SZ ZGVtby1wYXNz' 'rbDefault REG_DWORD 0' \
    'rbDefaultHostname REG_DWORD 1' 'edtHostname REG_SZ home.example' 'chkCustomIPScript REG_DWORD 1'; do
    read -r name type data <<<"$value"
    reg add "$key" /v "$name" /t "$type" /d "$data" /f
done
reg add "$key" /v edtCustomIpScript /t REG_SZ /f \
    /d "cmd /c echo check>>Z:${checks//\//\\} & echo 203.0.113.7"
check_count() { [[ -f $checks ]] && wc -l <"$checks" || echo 0; }
checks_above() { test "$(check_count)" -gt "$1"; }

"$wine" "$exe" &
check "a later start shows the tray icon" wait_until 30 has_tray_icon
check "the first cycle runs a check" wait_until 20 checks_above 0
status_is() { [[ $(probe status) == "$1 "* ]]; }
check "the status line tells of the update" \
    wait_until 20 status_is "home.example 203.0.113.7 — updated"

state_is() { [[ $(probe state) == "$1"* ]]; }
minimised() { [[ $(probe state) == *iconic=1* ]]; }
box_open() { [[ -n $(probe box) ]]; }
focus_to() {  # Tab until NAME has the focus
    for _ in $(seq 12); do [[ $(probe focus) == "$1" ]] && return 0; probe keys tab >/dev/null; done
    return 1
}
no_tray_icon() { ! has_tray_icon; }
open_settings() {  # "Settings" from the tray menu
    open_tray_menu || return 1
    probe keys down return >/dev/null
    wait_until 10 state_is "visible=1"
}

# Every close request that reaches the program hides the window and brings the icon back; only
# Exit and the session's end end it.
for how in message command; do
    for which in settings owner; do
        open_settings
        check "the icon is away while the window is open" wait_until 10 no_tray_icon
        probe close "$how" "$which"
        check "a close ($how) to the $which window hides it" wait_until 10 state_is "visible=0"
        check "after a close ($how) to the $which window the program runs" test "$(copies)" -eq 1
        check "after a close ($how) to the $which window the icon is back" wait_until 10 has_tray_icon
    done
done
# A click on the icon, or a double-click, opens the settings; in the window Esc cancels and
# Enter saves, each hiding it and bringing the icon back.
for clicks in 1 2; do
    click_tray_icon "$clicks"
    check "$clicks click(s) on the icon open the settings" wait_until 10 state_is "visible=1"
done
# Keys go to the active window: the window is waited for until it is that, as a user would, and
# clicked on (its status line), as a user would, when the desktop leaves it behind another.
active() { state_is "visible=1 iconic=0 active=1"; }
activate() {
    local x y
    wait_until 10 active && return 0
    read -r x y < <(probe where lblStatus) || return 1
    xdotool mousemove "$x" "$y" click 1 mousemove 10 10
    wait_until 10 active
}
activate
probe keys escape >/dev/null
check "Esc cancels: the window hides" wait_until 10 state_is "visible=0"
check "... and the icon is back" wait_until 10 has_tray_icon
click_tray_icon 2
activate
probe keys return >/dev/null
check "Enter saves: the window hides" wait_until 10 state_is "visible=0"
check "... and nothing raised" test -z "$(probe box)"

before=$(check_count)
open_tray_menu
probe keys down down return >/dev/null
check '"Update DNS now" from the tray menu still runs a check' \
    wait_until 20 checks_above "$before"
box=$(probe box)
check "no box is open${box:+ ($box)}" test -z "$box"
# Waking from sleep runs a check at once.
before=$(check_count)
probe resume
check "waking from sleep runs a check" wait_until 10 checks_above "$before"

# An update that does not reach the service, then one that does: each change is told once, as a
# balloon from the icon with the status (Wine keeps no balloon title that another program can read).
balloon_says() { probe balloons | grep -q "^balloon: .*: $1"; }
reg add "$key" /v lastIP /t REG_SZ /d 203.0.113.1 /f
touch "$work/curl-fails"
open_tray_menu
probe keys down down return >/dev/null
check "a failing update is told by a balloon" wait_until 15 balloon_says "Update not delivered"
rm "$work/curl-fails"
open_tray_menu
probe keys down down return >/dev/null
check "... and working again by another" wait_until 15 balloon_says "home.example 203.0.113.7 — updated"
# "History…" shows the outcomes kept, the newest first, in a box of its own.
open_tray_menu
probe keys down down down return >/dev/null
# The box's text comes in the ANSI code page: its dash is one byte.
history_shown() { probe box | LC_ALL=C grep -aq "^History: 20[0-9-]* home.example 203.0.113.7 . updated"; }
check '"History…" shows the last outcomes, the newest first' wait_until 10 history_shown
probe keys return >/dev/null
check "... until OK closes it" wait_until 10 test -z "$(probe box)"

# Tab from the page control along each page's controls and the button bar, back to the page
# control; Right on the page control opens "Advanced". Shift+Tab goes back.
open_settings
activate
focus_to PageControl1
check "Tab on General follows the form's order" test \
    "$(probe keys tab tab tab tab tab tab tab tab tab)" == \
    "Edit1 Edit2 CheckBox1 ComboBox1 Button1 chkStartWin Button2 btnSave PageControl1"
check "Tab on Advanced follows the form's order" test \
    "$(probe keys right tab tab tab tab tab tab tab tab tab)" == \
    "PageControl1 rbDefaultHostname edtHostname chkCustomIPScript edtCustomIpScript chkOverride chkIpv6 Button2 btnSave PageControl1"
check "Shift+Tab goes back along it" test "$(probe keys shift-tab shift-tab)" == "btnSave Button2"

# A click on the folder button opens the dialog and leaves the focus where it was.
focus_to edtCustomIpScript
read -r x y < <(probe where btnOpenScript)
xdotool mousemove "$x" "$y" click 1
check "the folder button opens the open dialog" wait_until 10 box_open
probe keys escape >/dev/null
check "the folder button never takes the focus" wait_until 10 state_is "visible=1 iconic=0 active=1 focus=edtCustomIpScript"

# Minimised (SC_MINIMIZE to its taskbar window, as the taskbar button and Win+D do), the settings
# window hides with the taskbar window that owns it and the icon stays away; a second copy
# restores it, in front with the keyboard focus. Minimised again, a close request from the
# taskbar hides it for good and brings the icon back, and "Settings" shows it again.
probe minimize
check "minimised, the window hides with its taskbar window" wait_until 10 state_is "visible=0 iconic=1"
check "... and the icon stays away" no_tray_icon
"$wine" "$exe"
check "a second copy ends with status 0" test $? -eq 0
check "a second copy restores the minimised window, in front with the focus" \
    wait_until 10 state_is "visible=1 iconic=0 active=1 focus=edtCustomIpScript"
probe minimize
check "minimised again" wait_until 10 state_is "visible=0 iconic=1"
probe close command owner
check "a close request while minimised brings the icon back" wait_until 10 has_tray_icon
check "... with the window hidden" state_is "visible=0"
check '... and "Settings" shows it again' open_settings
check "... restored" state_is "visible=1 iconic=0"
probe close message settings
wait_until 10 state_is "visible=0"
"$wine" "$exe"
check "a second copy leaves a hidden window hidden" state_is "visible=0"
check "one copy runs" test "$(copies)" -eq 1

# Exit from the tray menu ends the program.
open_tray_menu
probe keys down down down down return >/dev/null
check "Exit ends the program" wait_until 15 test "$(copies)" -eq 0

# A silent address echo keeps the first check waiting: the menu still opens, and Exit ends the
# program within a second.
"$src/tests/desktop/silent_echo.py" 47080 "$work/waiting" &
cleanup_pids+=($!)
wait_until 5 test -s "$work/waiting"
echo_waits() { test "$(cat "$work/waiting")" -ge 1; }
reg add "$key" /v chkCustomIPScript /t REG_DWORD /d 0 /f
reg add "$key" /v lastIP /t REG_SZ /d 203.0.113.1 /f
"$wine" "$work/varkel-ddns-client-local.exe" &
local_copies() { pgrep -fc 'varkel-ddns-client-local\.exe'; }
check "the first check waits for the echo" wait_until 30 echo_waits
check "the tray icon comes meanwhile" wait_until 10 has_tray_icon
check "its menu opens meanwhile" open_tray_menu
check "... while the check still waits" echo_waits
probe keys down down down down return >/dev/null
asked=$(date +%s%3N)
wait_until 15 test "$(local_copies)" -eq 0
took=$(($(date +%s%3N) - asked))
echo "# Exit during the silent echo: the program ended $took ms after the key"
check "Exit then ends it within a second" test "$took" -lt 1000

echo "$passed passed, $failed failed"
test "$failed" -eq 0
