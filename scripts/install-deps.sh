#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when they are missing.
set -euo pipefail

packages=(
    cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config clang-format clang-tidy
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libsodium-dev libcpp-httplib-dev libboost-dev libhiredis-dev libssl-dev openssl libldns-dev
    libminiupnpc-dev libnatpmp-dev
    nlohmann-json3-dev libpq-dev
    bind9 bind9-dnsutils nginx-light ddclient inadyn pebble lego redis-server haproxy socat postgresql procps bc
    miniupnpd-nftables stun-server
    curl xvfb xauth trayer x11-utils xdotool imagemagick fonts-dejavu-extra
    xfce4-panel dbus util-linux passwd iproute2 python3 notification-daemon
    systemd init-system-helpers man-db
    dpkg-dev fakeroot file lintian nsis fonts-wine
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
