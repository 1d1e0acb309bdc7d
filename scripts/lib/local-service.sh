# Sourced: starts the local DDNS service of tools/ for the local client build, on the ports that
# build posts to, with a throw-away certificate authority that curl is told to trust.
# start_local_service BUILD_DIR FOLDER: the account is demo / demo-pass, its host home.example;
# updates are recorded in FOLDER/updates.log and the echo answers FOLDER/echo while it exists.
start_local_service() {
    local build=$1 folder=$2
    mkdir -p "$folder"
    folder=$(realpath "$folder")  # the client runs curl from its own folder
    tools/make-test-ca.sh "$folder/ca"
    export CURL_CA_BUNDLE=$folder/ca/ca.pem
    rm -f "$folder/ready"
    "$build/tools/ddns-service" --http_port=47080 --https_port=47443 \
        --cert="$folder/ca/server.pem" --key="$folder/ca/server.key" \
        --record="$folder/updates.log" --ready="$folder/ready" --echo="$folder/echo" \
        --account=demo:demo-pass --host=demo:home.example &
    cleanup_pids+=($!)
    for _ in $(seq 100); do [[ -s $folder/ready ]] && return 0; sleep 0.1; done
    echo "the local service did not start (are ports 47080 and 47443 free?)" >&2
    return 1
}

# Seeds the local client's store with the demo account, as older versions stored passwords,
# unless the store exists already.
seed_demo_account() {
    local machine=$1
    mkdir -p "$machine"
    [[ -f $machine/settings.reg ]] && return 0
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\VarkelNET\DynDNSClient]' \
        '"username"="demo"' '"password"="ZGVtby1wYXNz"' >"$machine/settings.reg"
}
