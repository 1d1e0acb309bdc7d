#!/usr/bin/env bash
# The amd64 installer under Wine, silently, as an administrator's deployment runs it: the
# program lands in Program Files with its Start-menu entry and its Add/Remove Programs entry,
# the update engine is registered as a service and runs, the installed program starts and writes
# its defaults, and the silent uninstaller ends the running copy, stops and removes the engine
# and leaves no file, shortcut or Run value behind (the settings stay).
# Usage: installer_test.sh SOURCE_DIR
set -uo pipefail
src=$1
cd "$src"
source scripts/lib/harness.sh
source scripts/lib/virtual-desktop.sh
wine=/usr/lib/wine/wine64
export WINEPREFIX=$src/build/installers/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup_pids=()
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null
    kill "${cleanup_pids[@]}" 2>/dev/null
}
trap cleanup EXIT

scripts/package-windows.sh >/dev/null || { echo "the installers did not build"; exit 1; }
setup=$(ls build/installers/varkel-ddns-client-*-amd64-setup.exe)
start_virtual_desktop
reg() { "$wine" reg "$@" >/dev/null 2>&1; }
reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /f /reg:32  # as every Windows has it

folder="$WINEPREFIX/drive_c/Program Files/Varkel.NET DDNS Client"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Varkell.NET DDNS Client.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VarkelNET.DDNSClient'
engine_state() { "$wine" sc query VarkelDDNSEngine 2>/dev/null | grep -o 'RUNNING\|STOPPED' | head -n 1; }
"$wine" "$setup" /S
check "the silent install puts the program in Program Files" test -f "$folder/varkel-ddns-client.exe"
check "it registers the update engine, which the Service Control Manager runs" \
    wait_until 20 sh -c "$(declare -f engine_state); wine=$wine; test \"\$(engine_state)\" = RUNNING"
check "... from the installed program" sh -c "'$wine' reg query 'HKLM\System\CurrentControlSet\Services\VarkelDDNSEngine' /v ImagePath | grep -q 'Program Files.*varkel-ddns-client.exe\" --service'"
check "it adds the Start-menu entry" test -f "$shortcut"
check "Add/Remove Programs lists it with the program's version" \
    sh -c "'$wine' reg query '$uninstall_key' /v DisplayVersion /reg:64 | grep -q '1\.0\.0'"

"$wine" "$folder/varkel-ddns-client.exe" &
check "the installed program starts and writes its defaults" \
    wait_until 30 reg query 'HKLM\Software\VarkelNET\DynDNSClient' /v lastIP /reg:32
check "and its autostart value" wait_until 10 reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v zorvoClient /reg:32
echo "installed program: $(stat -c %s "$folder/varkel-ddns-client.exe") bytes"

"$wine" "$folder/uninstall.exe" /S
check "the uninstaller ends the running copy" wait_until 30 sh -c "! pgrep -f '[V]arkel.NET DDNS Client.varkel-ddns-client.exe' >/dev/null"
check "and leaves no file behind" wait_until 30 test ! -e "$folder"
# The uninstaller runs on from a copy of itself in the temporary folder; removing the
# Add/Remove Programs entry is its last step, so the checks of the earlier ones wait for it.
check "no Add/Remove Programs entry" \
    wait_until 30 sh -c "! '$wine' reg query '$uninstall_key' /reg:64 >/dev/null 2>&1"
check "no shortcut" test ! -e "$shortcut"
check "no engine service" sh -c "! '$wine' reg query 'HKLM\System\CurrentControlSet\Services\VarkelDDNSEngine' >/dev/null 2>&1"
check "no Run value, the machine's or the user's" sh -c \
    "! '$wine' reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v zorvoClient /reg:32 >/dev/null 2>&1 &&
     ! '$wine' reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v zorvoClient >/dev/null 2>&1"
check "the settings stay unless asked for" reg query 'HKLM\Software\VarkelNET\DynDNSClient' /v lastIP /reg:32

echo "$passed passed, $failed failed"
test "$failed" -eq 0
