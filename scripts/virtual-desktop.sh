# Sourced by the scripts that need a desktop without having one: starts Xvfb and a tray host,
# exports DISPLAY, and adds both to the caller's `cleanup_pids`.
start_virtual_desktop() {
    local fd_file
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
    cleanup_pids+=($!)
    for _ in $(seq 100); do [[ -s $fd_file ]] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$fd_file")
    rm -f "$fd_file"
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
    cleanup_pids+=($!)
    for _ in $(seq 100); do
        xwininfo -root -tree 2>/dev/null | grep -q '"panel" "trayer"' && break
        sleep 0.1
    done
}
