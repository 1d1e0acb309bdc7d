#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate for localhost and 127.0.0.1
# in the given folder: ca.pem (trust this one), server.pem and server.key.
set -euo pipefail
dir=${1:?usage: make-test-ca.sh FOLDER}
mkdir -p "$dir"
cd "$dir"
[[ -f server.pem && -f server.key && -f ca.pem ]] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=DDNS test CA" \
    -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
