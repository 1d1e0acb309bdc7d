#!/usr/bin/env bash
# The Windows program's whole job through a real curl.exe under Wine: builds curl.exe from
# Debian's sources once (kept in the build tree), puts it beside the test program, starts the
# local service of tools/ and runs the tests against it, trusting its certificate through
# CURL_CA_BUNDLE. mbedTLS checks host names only, so the update URL names localhost.
# Usage: curl_e2e_test.sh SOURCE_DIR WINDOWS_BUILD_DIR SERVICE
set -uo pipefail
src=$1 build=$2 service=$3
"$src/scripts/build-windows-curl.sh" "$build" || { echo "curl.exe did not build"; exit 1; }
folder=$build/tests/windows/curl-e2e
cp "$build/curl/curl.exe" "$folder/curl.exe"
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
"$src/tools/make-test-ca.sh" "$work/ca" >/dev/null
"$service" --cert="$work/ca/server.pem" --key="$work/ca/server.key" --record="$work/updates" \
    --ready="$work/ready" --echo="$work/echo" '--account=bob:p"a\ss word#' \
    --host=bob:home.example --host=bob:other.example >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do [[ -s $work/ready ]] && break; sleep 0.1; done
read -r http https < <(sed 's/http=\([0-9]*\) https=\([0-9]*\)/\1 \2/' "$work/ready")
windows() { echo "Z:${1//\//\\}"; }
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export CURL_CA_BUNDLE=$(windows "$work/ca/ca.pem")
export DDNS_ECHO_URL=http://127.0.0.1:$http/c/ DDNS_UPDATE_URL=https://localhost:$https/u/
export DDNS_SERVICE_DIR=$(windows "$work")
/usr/lib/wine/wine64 "$folder/ddns_win32_curl_e2e_tests.exe"
