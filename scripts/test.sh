#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test: the native unit, integration,
# window, desktop and service tests, the fuzz targets over their corpora, the Debian packages,
# then the Windows build and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Compiled objects are kept in the machine's build cache, beside the Windows curl.exe.
export CCACHE_DIR="${CCACHE_DIR:-${DDNS_CACHE_DIR:-/var/cache/varkel-ddns-build}/ccache}"
scripts/check-format.sh

cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug

scripts/fuzz.sh "${FUZZ_SECONDS:-15}"

# The Debian package, installed and purged as a user would (needs root; says so otherwise).
tests/package/deb_test.sh

# Windows: the 32-bit program users get, checked without running it (these machines run no
# 32-bit program); then the 64-bit build of the same sources and its tests under Wine.
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 --target varkel-ddns-client
tests/windows/program_image_test.sh i686-w64-mingw32-objdump build/windows-i686/src/varkel-ddns-client.exe
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
# The Windows program's whole job through a real curl.exe, built once from Debian's sources.
tests/windows/curl_e2e_test.sh "$PWD" "$PWD/build/windows" "$PWD/build/debug/tools/ddns-service"
# Both address families, with that curl.exe, the update service and BIND, in a network of its own.
tests/windows/dual_stack_test.sh "$PWD" "$PWD/build/windows" "$PWD/build/debug/server/varkel-ddns-server"
# The record verified at the zone's own servers, by the code Linux uses, against BIND.
tests/windows/dns_verify_test.sh "$PWD" "$PWD/build/windows"
# The engine as a service under Wine's Service Control Manager, with that curl.exe.
tests/windows/engine_service_test.sh "$PWD" "$PWD/build/windows" "$PWD/build/debug/tools/ddns-service"
# Both installers; the 64-bit one installed and uninstalled under Wine.
tests/windows/installer_test.sh "$PWD"
