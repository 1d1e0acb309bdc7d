#!/usr/bin/env bash
# Builds static libnatpmp and libminiupnpc for Windows from Debian's own sources (through a
# deb-src entry), with mingw-w64: the client asks the local network's gateway for its external
# address by NAT-PMP and UPnP-IGD. Kept in the machine's cache (DDNS_CACHE_DIR,
# /var/cache/varkel-ddns-build) under the sources' versions and this script's, so a machine builds
# them once per Debian update rather than once per clone.
# Usage: scripts/build-windows-gateway-libs.sh HOST_TRIPLET PREFIX
#   -> PREFIX/include/{natpmp.h,miniupnpc/}, PREFIX/lib/{libnatpmp.a,libminiupnpc.a}
set -euo pipefail
cd "$(dirname "$0")/.."
host=$1
prefix=$(mkdir -p "$2" && cd "$2" && pwd)
[[ -f $prefix/lib/libnatpmp.a && -f $prefix/lib/libminiupnpc.a ]] && exit 0
script=$PWD/scripts/build-windows-gateway-libs.sh

source scripts/lib/deb-src.sh
deb_src_ready libnatpmp
uris=$(for package in libnatpmp miniupnpc; do
    apt-get source --print-uris -qq "$package" | awk '$2 ~ /\.dsc$/ {print $2}'
done)
key=$( (echo "$host $uris"; cat "$script") | sha256sum | cut -c1-16)
cache=${DDNS_CACHE_DIR:-/var/cache/varkel-ddns-build}
cached=$cache/gateway-libs-$key.tar
if [[ -f $cached ]]; then
    tar -xf "$cached" -C "$prefix"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source -qq --download-only libnatpmp miniupnpc 2>/dev/null
dpkg-source -x -q libnatpmp_*.dsc natpmp >/dev/null 2>&1
dpkg-source -x -q miniupnpc_*.dsc miniupnpc >/dev/null 2>&1
mkdir -p "$prefix/include" "$prefix/lib"

# libnatpmp has no build for a cross compiler: its three sources, as its own build.bat has them.
(
    cd natpmp
    for source in natpmp.c getgateway.c wingettimeofday.c; do
        "$host-gcc" -O2 -DWIN32 -DSTATICLIB -DENABLE_STRNATPMPERR -c "$source" -o "${source%.c}.o"
    done
    "$host-ar" rcs "$prefix/lib/libnatpmp.a" natpmp.o getgateway.o wingettimeofday.o
    cp natpmp.h declspec.h wingettimeofday.h "$prefix/include/"
) >"$work/natpmp.log" 2>&1 || { tail -30 "$work/natpmp.log"; exit 1; }

cmake -S miniupnpc -B miniupnpc-build -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER="$host-gcc" -DCMAKE_RC_COMPILER="$host-windres" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DUPNPC_BUILD_STATIC=ON -DUPNPC_BUILD_SHARED=OFF -DUPNPC_BUILD_TESTS=OFF \
    -DUPNPC_BUILD_SAMPLE=OFF >"$work/miniupnpc.log" 2>&1 &&
    cmake --build miniupnpc-build -j2 >>"$work/miniupnpc.log" 2>&1 &&
    cmake --install miniupnpc-build >>"$work/miniupnpc.log" 2>&1 ||
    { tail -30 "$work/miniupnpc.log"; exit 1; }
# Its install names the library after its CMake target; the build looks for one name.
[[ -f $prefix/lib/libminiupnpc.a ]] || mv "$prefix"/lib/libminiupnpc*.a "$prefix/lib/libminiupnpc.a"
echo "built libnatpmp and libminiupnpc for $host in $prefix"
# Kept for the next clone when the cache can be written; a cache that cannot be is left alone.
if mkdir -p "$cache" 2>/dev/null && tar -cf "$cached.new" -C "$prefix" include lib 2>/dev/null; then
    mv "$cached.new" "$cached"
fi
