#!/usr/bin/env bash
# Builds a static ldns for Windows from Debian's own sources (through a deb-src entry), with mingw-w64 and without OpenSSL: the client only asks and reads
# DNS, and checks no signature. Kept in the machine's cache (DDNS_CACHE_DIR,
# /var/cache/varkel-ddns-build) under the source's version and this script's, so a machine builds
# it once per Debian update rather than once per clone.
# Usage: scripts/build-windows-ldns.sh HOST_TRIPLET PREFIX   -> PREFIX/include, PREFIX/lib/libldns.a
set -euo pipefail
cd "$(dirname "$0")/.."
host=$1
prefix=$(mkdir -p "$2" && cd "$2" && pwd)
[[ -f $prefix/lib/libldns.a ]] && exit 0
script=$PWD/scripts/build-windows-ldns.sh

source scripts/lib/deb-src.sh
deb_src_ready ldns
source_uri=$(apt-get source --print-uris -qq ldns | awk '$2 ~ /\.dsc$/ {print $2}')
key=$( (echo "$host $source_uri"; cat "$script") | sha256sum | cut -c1-16)
cache=${DDNS_CACHE_DIR:-/var/cache/varkel-ddns-build}
cached=$cache/ldns-$key.tar
if [[ -f $cached ]]; then
    tar -xf "$cached" -C "$prefix"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source -qq --download-only ldns 2>/dev/null
dpkg-source -x -q ldns_*.dsc ldns >/dev/null 2>&1
cd ldns
# Windows has inet_pton and inet_ntop (ws2_32), which configure's link test cannot find where
# they are __stdcall (32-bit): its own stand-ins would then clash with Windows' declarations.
ac_cv_func_inet_pton=yes ac_cv_func_inet_ntop=yes ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static --without-ssl \
    --disable-sha2 --disable-gost --disable-ecdsa --disable-dsa --disable-ed25519 --disable-ed448 \
    --disable-dane --without-drill --without-examples --without-pyldns --without-pyldnsx \
    --without-p5-dns-ldns >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log"; exit 1; }
# Its public headers name socklen_t and the socket types, which Windows declares in these two.
make -j2 lib CFLAGS="-O2 -include winsock2.h -include ws2tcpip.h" >"$work/make.log" 2>&1 ||
    { tail -30 "$work/make.log"; exit 1; }
make install-h install-lib >/dev/null
echo "built ldns for $host in $prefix"
# Kept for the next clone when the cache can be written; a cache that cannot be is left alone.
if mkdir -p "$cache" 2>/dev/null && tar -cf "$cached.new" -C "$prefix" include lib 2>/dev/null; then
    mv "$cached.new" "$cached"
fi
