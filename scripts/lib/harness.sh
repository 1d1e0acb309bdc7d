# Sourced by the tests and scripts that check or wait: counted checks and waits.
passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok - $what"
        passed=$((passed + 1))
    else
        echo "not ok - $what"
        failed=$((failed + 1))
    fi
}
wait_until() {  # wait_until SECONDS COMMAND...: true once COMMAND succeeds
    local limit=$(($1 * 10)) i
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
ended_with() {  # ended_with PID STATUS: the process ends within 15 s with that status
    wait_until 15 sh -c "! kill -0 $1 2>/dev/null"
    wait "$1"
    test $? -eq "$2"
}

# as USER HOME [VAR=VALUE ...] COMMAND...: becomes COMMAND as USER with a login's environment
# (and the display, and trust in the test CA through CURL_CA_BUNDLE when that is set); run it in
# the background or in a subshell, so that the process started is COMMAND itself.
as() {
    local user=$1 home=$2
    shift 2
    exec setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
        env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
        QT_QPA_PLATFORM=xcb CURL_CA_BUNDLE="${CURL_CA_BUNDLE:-}" \
        LSAN_OPTIONS="suppressions=$src/tests/desktop/lsan.supp:print_suppressions=0" "$@"
}

# in_own_network "$0" "$@": runs the calling test again in a network namespace of its own (its
# fixed ports and addresses then touch nothing else), with loopback up. Needs root; skips the
# test without it.
in_own_network() {
    if [[ -n ${DDNS_IN_NAMESPACE:-} ]]; then
        ip link set lo up
        return
    fi
    if [[ $(id -u) -ne 0 ]]; then
        echo "skipped: a network namespace and the servers it holds need root"
        exit 77
    fi
    exec unshare --net env DDNS_IN_NAMESPACE=1 "$@"
}

# client_session: the desktop client's session for a test, in `work`: runtime, settings and state
# folders of its own (not root's), leak reports without the desktop libraries' own keeps, X11.
client_session() {
    export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export LSAN_OPTIONS="suppressions=$src/tests/desktop/lsan.supp:print_suppressions=0"
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
}

# make_work: a work folder of the test's own in `work`; at exit, what the test started
# (`cleanup_pids`) ends and the folder goes.
make_work() {
    work=$(mktemp -d)
    chmod 755 "$work"
    cleanup_pids=()
    trap 'kill "${cleanup_pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
}
