# Sourced: a real BIND 9 primary for a test zone on loopback that takes TSIG-signed updates, and
# a secondary fed by NOTIFY and zone transfer. Needs cleanup_pids from the caller.
#   start_bind_primary FOLDER PORT SECONDARY_PORT   zone dyn.test, key FOLDER/tsig.key
#   start_bind_secondary FOLDER PORT PRIMARY_PORT
#   stop_bind FOLDER
#   dig_at PORT NAME [TYPE]                         the answer's addresses, one per line
bind_zone=dyn.test

start_named() {
    local folder=$1 port=$2
    chown -R bind:bind "$folder" 2>/dev/null
    /usr/sbin/named -c "$folder/named.conf" -u bind -g >"$folder/named.log" 2>&1 &
    echo $! >"$folder/named.pid.shell"
    cleanup_pids+=($!)
    local pid=$! _
    # Its own log says when it serves; a port held by another server makes it exit instead.
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        grep -q '^.* running$' "$folder/named.log" && return 0
        sleep 0.1
    done
    echo "named did not start in $folder:" >&2
    tail -20 "$folder/named.log" >&2
    return 1
}

named_options() {
    local folder=$1 port=$2
    cat <<CONF
options {
    directory "$folder";
    pid-file "$folder/named.pid";
    session-keyfile "$folder/session.key";
    managed-keys-directory "$folder";
    listen-on port $port { 127.0.0.1; };
    listen-on-v6 { none; };
    recursion no;
    dnssec-validation no;
};
controls { };
CONF
}

start_bind_primary() {
    local folder=$1 port=$2 secondary=$3
    mkdir -p "$folder"
    [[ -f $folder/tsig.key ]] || tsig-keygen -a hmac-sha256 ddns-key >"$folder/tsig.key"
    {
        named_options "$folder" "$port"
        cat <<CONF
include "$folder/tsig.key";
zone "$bind_zone" {
    type primary;
    file "$folder/$bind_zone.zone";
    update-policy { grant ddns-key zonesub A AAAA TXT; };
    notify explicit;
    notify-delay 0;
    also-notify { 127.0.0.1 port $secondary; };
    allow-transfer { 127.0.0.1; };
};
CONF
    } >"$folder/named.conf"
    if [[ ! -f $folder/$bind_zone.zone ]]; then
        printf '%s\n' '$TTL 60' \
            "@ SOA ns.$bind_zone. hostmaster.$bind_zone. 1 60 60 3600 60" \
            "@ NS ns.$bind_zone." 'ns A 127.0.0.1' >"$folder/$bind_zone.zone"
    fi
    start_named "$folder" "$port"
}

start_bind_secondary() {
    local folder=$1 port=$2 primary=$3
    mkdir -p "$folder"
    {
        named_options "$folder" "$port"
        cat <<CONF
zone "$bind_zone" {
    type secondary;
    primaries { 127.0.0.1 port $primary; };
    file "$folder/$bind_zone.copy";
};
CONF
    } >"$folder/named.conf"
    start_named "$folder" "$port"
}

stop_bind() {
    local folder=$1 pid
    pid=$(cat "$folder/named.pid.shell" 2>/dev/null) || return 0
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
}

dig_at() {
    dig +short +time=2 +tries=1 -p "$1" @127.0.0.1 "$2" "${3:-A}"
}
