# Sourced: the update service of server/ for the tests, with its accounts, behind nginx as a
# reverse proxy that says which address the caller has (X-Forwarded-For), so a test can play an
# address change. Needs cleanup_pids from the caller, and bind.sh's primary for its key.
#   write_service_config FOLDER HTTP_PORT HTTPS_PORT DNS_PORT KEY_FILE [MORE LINES...]
#   start_service SERVER FOLDER                     waits until the echo answers
#   start_proxy FOLDER HTTP_PORT HTTPS_PORT SERVICE_HTTP SERVICE_HTTPS ADDRESS
#   proxy_says FOLDER ADDRESS                       the address the proxy forwards from now on

# A test before this one may still be letting go of a fixed port.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_ports_free() {
    local port
    for port in "$@"; do
        wait_until 15 port_free "$port" || { echo "port $port stays taken" >&2; return 1; }
    done
}

answering() {  # answering WHAT PORT LOG: the echo on PORT answers, else says why WHAT did not start
    wait_until 10 curl -sf -o /dev/null "http://127.0.0.1:$2/c/" && return 0
    echo "$1 did not start:" >&2
    tail -5 "$3" >&2
    return 1
}

write_service_config() {
    local folder=$1 http=$2 https=$3 dns=$4 key=$5
    shift 5
    mkdir -p "$folder"
    [[ -f $folder/ca/ca.pem ]] || "$src/tools/make-test-ca.sh" "$folder/ca" >/dev/null
    {
        printf '%s\n' "listen=127.0.0.1,::1" "http_port=$http" "https_port=$https" \
            "certificate=$folder/ca/server.pem" "private_key=$folder/ca/server.key" \
            "accounts=$folder/accounts" "dns_server=127.0.0.1" "dns_port=$dns" "zones=dyn.test" \
            "tsig_key_file=$key" "trusted_proxies=127.0.0.2" "operator_port=0" "$@"
    } >"$folder/server.conf"
}

start_service() {
    local server=$1 folder=$2 port
    port=$(sed -n 's/^http_port=//p' "$folder/server.conf")
    wait_ports_free "$port" "$(sed -n 's/^https_port=//p' "$folder/server.conf")" || return 1
    "$server" --config "$folder/server.conf" >>"$folder/service.log" 2>&1 &
    echo $! >"$folder/service.pid"
    cleanup_pids+=($!)
    answering "the service" "$port" "$folder/service.log"
}

start_proxy() {
    local folder=$1 http=$2 https=$3 service_http=$4 service_https=$5 address=$6
    mkdir -p "$folder/proxy"
    wait_ports_free "$http" "$https" || return 1
    proxy_says "$folder" "$address"
    cat >"$folder/proxy/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $folder/proxy/nginx.pid;
error_log $folder/proxy/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $folder/proxy/body;
    proxy_temp_path $folder/proxy/temp;
    server {
        listen 127.0.0.1:$http;
        location / {
            proxy_pass http://127.0.0.1:$service_http;
            proxy_bind 127.0.0.2;
            include $folder/proxy/address.conf;
        }
    }
    server {
        listen 127.0.0.1:$https ssl;
        ssl_certificate $folder/ca/server.pem;
        ssl_certificate_key $folder/ca/server.key;
        location / {
            proxy_pass https://127.0.0.1:$service_https;
            proxy_bind 127.0.0.2;
            include $folder/proxy/address.conf;
        }
    }
}
CONF
    nginx -p "$folder/proxy" -c "$folder/proxy/nginx.conf" 2>>"$folder/proxy/error.log" &
    cleanup_pids+=($!)
    answering nginx "$http" "$folder/proxy/error.log"
}

proxy_says() {
    local folder=$1 address=$2 pid
    echo "proxy_set_header X-Forwarded-For $address;" >"$folder/proxy/address.conf"
    pid=$(cat "$folder/proxy/nginx.pid" 2>/dev/null) || return 0
    kill -HUP "$pid"
    # The reload is done once new workers answer with the new address.
    wait_until 10 sh -c "test \"\$(curl -s http://127.0.0.1:\$(sed -n 's/.*listen 127.0.0.1:\([0-9]*\);/\1/p' '$folder/proxy/nginx.conf' | head -n1)/c/)\" = '$address'"
}
