# Sourced: deb_src_ready PACKAGE: makes Debian's sources reachable for `apt-get source` (a
# deb-src entry for this machine's suite, added once) when PACKAGE's are not already.
deb_src_ready() {
    apt-get source --print-uris -qq "$1" >/dev/null 2>&1 && return 0
    . /etc/os-release
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo tee /etc/apt/sources.list.d/ddns-deb-src.sources >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    $sudo apt-get update -qq
}
