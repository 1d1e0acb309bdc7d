# Sourced: a PostgreSQL server of the caller's own in FOLDER, on 127.0.0.1 PORT, with a role and
# database "ddns" that logs in with a password; its process is the caller's child, so
# cleanup_pids ends it. Needs root (the server runs as the postgres user).
#   start_postgres FOLDER PORT     sets postgres_url (with the password) and postgres_pid
#   stop_postgres                  a fast shutdown; start_postgres FOLDER PORT starts it again

postgres_bin=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d 2>/dev/null | sort -V | tail -n1)

start_postgres() {
    local folder=$1 port=$2 as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups)
    if [[ ! -d $folder/data ]]; then
        mkdir -p "$folder" && chown postgres: "$folder" && chmod 700 "$folder"
        "${as_postgres[@]}" "$postgres_bin/initdb" -D "$folder/data" -U postgres \
            --auth-local=trust --auth-host=scram-sha-256 >"$folder/initdb.log" 2>&1 ||
            { cat "$folder/initdb.log" >&2; return 1; }
        head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$folder/password"
    fi
    "${as_postgres[@]}" "$postgres_bin/postgres" -D "$folder/data" -p "$port" -k "$folder" \
        -c listen_addresses=127.0.0.1 -c fsync=off >>"$folder/server.log" 2>&1 &
    postgres_pid=$!
    cleanup_pids+=($postgres_pid)
    postgres_folder=$folder postgres_port=$port
    wait_until 20 "${as_postgres[@]}" "$postgres_bin/pg_isready" -q -h "$folder" -p "$port" ||
        { tail -5 "$folder/server.log" >&2; return 1; }
    postgres_url="postgresql://ddns:$(cat "$folder/password")@127.0.0.1:$port/ddns"
    "${as_postgres[@]}" psql -qAt -h "$folder" -p "$port" -U postgres -d postgres -c \
        "SELECT 1 FROM pg_roles WHERE rolname = 'ddns'" | grep -q 1 && return 0
    "${as_postgres[@]}" psql -q -h "$folder" -p "$port" -U postgres -d postgres \
        -c "CREATE ROLE ddns LOGIN PASSWORD '$(cat "$folder/password")'" \
        -c "CREATE DATABASE ddns OWNER ddns" >/dev/null
}

stop_postgres() {
    kill -INT "$postgres_pid"
    wait "$postgres_pid" 2>/dev/null
}

# psql_ddns SQL [ROLE]: runs SQL in the ddns database as its owner (or ROLE); prints the rows
# unaligned.
psql_ddns() {
    PGOPTIONS="-c client_min_messages=warning" setpriv --reuid=postgres --regid=postgres \
        --init-groups psql -qAt -h "$postgres_folder" \
        -p "$postgres_port" -U "${2:-ddns}" -d ddns -c "$1"
}
