# Sourced by the scripts and tests that need a desktop without having one: a display of their
# own and, for most, a tray host on it. Each exports DISPLAY and adds what it started to the
# caller's `cleanup_pids`.
start_display() {
    local fd_file
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
    cleanup_pids+=($!)
    for _ in $(seq 100); do [[ -s $fd_file ]] && break; sleep 0.1; done
    if [[ ! -s $fd_file ]]; then
        rm -f "$fd_file"
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$(cat "$fd_file")
    rm -f "$fd_file"
}

# An XEmbed notification area at the bottom right, as the tests look for it. trayer has been
# seen not to come up on a loaded machine, so one that dies or stays away is started again.
start_tray_host() {
    local attempt pid log
    log=$(mktemp)
    for attempt in 1 2 3; do
        trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >"$log" 2>&1 &
        pid=$!
        cleanup_pids+=("$pid")
        for _ in $(seq 100); do
            if xwininfo -root -tree 2>/dev/null | grep -q '"panel" "trayer"'; then
                rm -f "$log"
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$pid" 2>/dev/null
        echo "tray host attempt $attempt did not come up: $(tr '\n' ' ' <"$log")" >&2
    done
    rm -f "$log"
    echo "no tray host" >&2
    return 1
}

start_virtual_desktop() {
    start_display && start_tray_host
}
