# Sourced by the Windows desktop tests, after scripts/lib/harness.sh: Wine with the build's own
# prefix on a virtual display with a tray host, and what the tests look at there.
# Needs `src` and `build` set; starts the display and stops Wine and the display on exit.
wine=/usr/lib/wine/wine64
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup_pids=()
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null
    kill "${cleanup_pids[@]}" 2>/dev/null
}
trap cleanup EXIT
source "$src/scripts/lib/virtual-desktop.sh"
start_virtual_desktop
# Wine ends its services and starts them again, the engine among them, whenever the last program
# of a user ends and the next begins, where Windows keeps its session: a console that reads a
# pipe this shell holds open stands in for the session until the test ends.
hold_wine_session() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    "$wine" cmd /k <"$fifo" >/dev/null 2>&1 &
    cleanup_pids+=($!)
    exec 9>"$fifo"
    rm -f "$fifo"
}
hold_wine_session

reg() { "$wine" reg "$@" /reg:32 >/dev/null 2>&1; }
copies() { pgrep -fc 'varkel-ddns-client\.exe'; }
tray_panel() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {print $1; exit}'; }
# The icon docked in the tray host is a window of Wine's tray beside the host's own 1x1 window.
has_tray_icon() {
    local panel
    panel=$(tray_panel)
    [[ -n $panel ]] && xwininfo -tree -id "$panel" | grep -q '"explorer.exe"'
}
# A right click on the icon, at the right end of the tray host, until the tray menu is open (a
# window that was just hidden keeps Wine busy for a moment without a window manager). The
# pointer then leaves the menu, so that no item is under it and the keys start from the top.
menu_open() { "$wine" "$build/tests/windows/window_probe.exe" menu; }
# Left clicks on the icon: click_tray_icon COUNT.
click_tray_icon() {
    local w h x y
    read -r w h x y < <(xwininfo -root -tree | sed -n 's/.*("panel" "trayer") *\([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\).*/\1 \2 \3 \4/p' | head -n 1)
    xdotool mousemove $((x + w - 10)) $((y + h / 2))
    sleep 0.3
    xdotool click --repeat "$1" --delay 120 1
    xdotool mousemove 10 10
}
open_tray_menu() {
    local w h x y
    read -r w h x y < <(xwininfo -root -tree | sed -n 's/.*("panel" "trayer") *\([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\).*/\1 \2 \3 \4/p' | head -n 1)
    for _ in 1 2 3; do
        xdotool mousemove $((x + w - 10)) $((y + h / 2))
        sleep 0.3
        xdotool click 3
        if wait_until 5 menu_open; then
            xdotool mousemove 10 10
            sleep 0.2
            return 0
        fi
    done
    return 1
}
