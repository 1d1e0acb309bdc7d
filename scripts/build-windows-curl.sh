#!/usr/bin/env bash
# Builds a Windows curl.exe from Debian's own sources of curl and mbedTLS (through a deb-src
# entry for this machine's suite), with mingw-w64: mbedTLS for TLS and curl's own digest code
# (no SSPI, which Wine lacks). Static: it needs no DLL beyond Windows' own. The result is kept
# in the build tree, and in a cache of the machine's (DDNS_CACHE_DIR, /var/cache/varkel-ddns-build)
# under the versions of both sources, so a machine builds it once per Debian update of either
# rather than once per clone (a few minutes on two cores).
# Usage: scripts/build-windows-curl.sh BUILD_DIR   -> BUILD_DIR/curl/curl.exe
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "$1/curl" && cd "$1/curl" && pwd)
[[ -x $out/curl.exe ]] && exit 0
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

source scripts/lib/deb-src.sh
deb_src_ready curl

sources=$(apt-get source --print-uris -qq curl mbedtls | awk '$2 ~ /\.dsc$/ {print $2}')
key=$( (echo "$sources"; cat scripts/build-windows-curl.sh) | sha256sum | cut -c1-16)
cache=${DDNS_CACHE_DIR:-/var/cache/varkel-ddns-build}
cached=$cache/curl-$key.exe
if [[ -x $cached ]]; then
    install -m 755 "$cached" "$out/curl.exe"
    echo "curl.exe of $(echo $sources) from $cached"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source -qq --download-only curl mbedtls 2>/dev/null
dpkg-source -x -q mbedtls_*.dsc mbedtls >/dev/null
dpkg-source -x -q curl_*.dsc curl >/dev/null
prefix=$work/prefix

cmake -S mbedtls -B mbedtls/build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF \
    -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build mbedtls/build >/dev/null
cmake --install mbedtls/build >/dev/null

cmake -S curl -B curl/build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=ON -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_MBEDTLS=ON -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON \
    -DMBEDTLS_INCLUDE_DIRS="$prefix/include" -DMBEDTLS_LIBRARY="$prefix/lib/libmbedtls.a" \
    -DMBEDX509_LIBRARY="$prefix/lib/libmbedx509.a" -DMBEDCRYPTO_LIBRARY="$prefix/lib/libmbedcrypto.a" \
    -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
cmake --build curl/build >/dev/null
install -m 755 curl/build/src/curl.exe "$out/curl.exe"
echo "built $out/curl.exe"
# Kept for the next clone when the cache can be written; a cache that cannot be is left alone.
if mkdir -p "$cache" 2>/dev/null && install -m 755 "$out/curl.exe" "$cached.new" 2>/dev/null; then
    mv "$cached.new" "$cached"
fi
